#ifndef VARNO_RUN_LOG_H_
#define VARNO_RUN_LOG_H_

#include <string>

#include "foundation/LogSink.h"
#include "run/RunContext.h"

// Shows a message on the screen if its level (0 most important to 6) is at
// most the screen level, and appends it as one line to the log file if it is
// at most the file level. With endOfLine false the screen cursor stays behind
// the text; the log file always gets a whole line. A log file that cannot be
// written loses the line silently. Screen output is a safe point for a user
// break, as Ctrl-Break was on DOS. When the screen is no terminal, lines of
// level 1 and 2 also go to standard error if that is another file, and there
// alone if the screen level hides them.
void LogLine(RunContext& ctx, int level, const std::string& text, bool endOfLine = true);

// Closes the log file after the run's last line (a later line opens it again).
void CloseLogFile(RunContext& ctx);

// True if a message of this level reaches the screen or the log file, so a
// caller on the hot path can skip building texts no one sees.
bool LogLevelShown(const RunContext& ctx, int level);

// Writes one line to the screen only (banners and reports).
void ScreenLine(RunContext& ctx, const std::string& text);

// Writes the screen lines held for a file or a pipe; the toss calls it at the
// end of each unit of work.
void EndOfUnitScreen(RunContext& ctx);

// Logs the text at `level` and ends the run with termination code 207 + level.
[[noreturn]] void FatalError(RunContext& ctx, int level, const std::string& text);

// "Unable to open " + name + "!" and a second line with the full path and
// the system's reason, both at level 2; then ends the run as FatalError does.
[[noreturn]] void FatalOpenError(RunContext& ctx, const std::string& name, const IoResult& failure,
                                 bool forWriting = false);

// FatalOpenError for a format's handle: its log sink, and the file system
// that knows the current directory.
[[noreturn]] void FatalOpenLine(LogSink& log, FileSystem& files, const std::string& name, const IoResult& failure,
                                bool forWriting = false);

// `name` with the current directory in front unless it is absolute.
std::string FullPath(RunContext& ctx, const std::string& name);

// Ends the run with code 255 if a user break is pending (and the exit
// procedure has not begun). Called between messages and between units of
// work only, never inside one: no log line acts on a break.
void CheckUserBreak(RunContext& ctx);

// The text of a termination code.
std::string ErrorText(int code);

// Appends the diagnostic record of a DOS or run-time error to "VN_ERROR.LOG"
// in the current directory; writes nothing if the file cannot be opened.
void ErrorDump(RunContext& ctx, int code);

// The log of a run as the sink of the format handles.
class RunLog : public LogSink {
 public:
  explicit RunLog(RunContext& ctx) : ctx_(ctx) {}
  void Line(int level, const std::string& text, bool endLine = true) override { LogLine(ctx_, level, text, endLine); }
  void Fatal(int level, const std::string& text) override { FatalError(ctx_, level, text); }

 private:
  RunContext& ctx_;
};

#endif  // VARNO_RUN_LOG_H_
