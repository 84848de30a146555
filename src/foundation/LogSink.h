#ifndef VARNO_FOUNDATION_LOGSINK_H_
#define VARNO_FOUNDATION_LOGSINK_H_

#include <string>

#include "foundation/Termination.h"

// Where the handles of the file formats write their log lines, so that a
// format can be opened without a run: run/Log's RunLog writes them as
// LogLine does (screen and log file by level); a test may collect them.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One line at `level`; `endLine` false leaves the screen line open.
  virtual void Line(int level, const std::string& text, bool endLine = true) = 0;
  // The line that ends the run; FatalLine then ends it. The run's sink
  // ends the run here itself, as FatalError does.
  virtual void Fatal(int level, const std::string& text) { Line(level, text, true); }
};

// Logs the text at `level` and ends the run with termination code
// 207 + level, as FatalError does.
[[noreturn]] inline void FatalLine(LogSink& log, int level, const std::string& text) {
  log.Fatal(level, text);
  throw RunTermination{kFatalErrorBase + level};
}

#endif  // VARNO_FOUNDATION_LOGSINK_H_
