/*
 * Sends the run's messages to the screen, standard error and the log file, and turns fatal ones
 * into the end of the run. LogLine picks the destinations by level; the fatal functions log
 * through it and then throw RunTermination, which carries the exit code up to whoever ends the
 * run. The log file's handle lives in ctx.run.log, is opened by the first line that needs it and
 * is dropped after a failed write. ErrorDump is separate: it appends a record of the settings to a
 * file of its own and touches neither the screen nor the log.
 */
#include "run/Log.h"

#include <map>
#include <span>

#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "platform/PathAccess.h"

namespace {

// Indexed by level, one character for each of 0 to 6, so level 2 gives '*' and level 5 a blank.
const char kLevelCharacters[] = "-!*#: +";

// `level` must already lie in 0 to 6, as it indexes the table unchecked; LogLine clamps it before
// the call. A level 2 line on the 5th at 14:07:09 starts with "* 05 ", then come the month,
// "14:07:09" and the tag.
std::string LogLinePrefix(int level, const ClockReading& now) {
  std::string line(1, kLevelCharacters[level]);
  line += ' ';
  line += ZeroPadded(static_cast<std::int16_t>(now.day), 2);
  line += ' ';
  line += MonthName(now.month);
  line += ' ';
  line += ZeroPadded(static_cast<std::int16_t>(now.hour), 2) + ":" +
          ZeroPadded(static_cast<std::int16_t>(now.minute), 2) + ":" +
          ZeroPadded(static_cast<std::int16_t>(now.second), 2);
  line += " VN-H ";
  return line;
}

// An absolute name comes back as it is, and so does any name when the current directory cannot be
// read, so the caller always has something to print. The slash is added only where it is missing:
// "/" and "a" give "/a", "/x" and "a" give "/x/a".
std::string FullPathOn(FileSystem& files, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  std::string current;
  if (!files.CurrentDirectory(current).ok()) return name;
  if (current.empty() || current.back() != '/') current += '/';
  return current + name;
}

// One write per line to the log kept open: a kill loses no line. A log that
// cannot be written must not stop the mail; the next line tries it afresh.
// It goes past the run's unit files: it has a durability of its own, and
// its first lines come before the units know it.
void WriteLogFileLine(RunContext& ctx, const std::string& line) {
  OpenLogFile& log = ctx.run.log;
  if (log.handle == kNoFile) {
    if (!OpenForLines(ctx.platform.files, ctx.run.logFile, log.handle).ok()) return;
    // Remembered with the handle, because CloseLogFile must close it through the file system that
    // opened it.
    log.files = &ctx.platform.files;
  }
  // Closing resets the handle to kNoFile, which is what makes the next line open the file again.
  if (!WriteTextLine(*log.files, log.handle, line).ok()) CloseLogFile(ctx);
}

}  // namespace

// Does nothing when no log is open, so it may be called twice or before the first line.
void CloseLogFile(RunContext& ctx) {
  OpenLogFile& log = ctx.run.log;
  if (log.handle != kNoFile) log.files->CloseFile(log.handle);
  log.handle = kNoFile;
}

void CheckUserBreak(RunContext& ctx) {
  // Inside a group of units a stop waits for the end of the message in hand.
  if (!ctx.run.exiting && !ctx.units.GroupOpen() && ctx.platform.userBreak.Requested()) {
    // Thrown rather than returned, so the callers in between need no check of their own.
    throw RunTermination{kUserBreakCode};
  }
}

// Bypasses the levels, the bells and the log file, and flushes at once.
void ScreenLine(RunContext& ctx, const std::string& text) {
  Console& console = ctx.platform.console;
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  console.Write(line);
  console.Flush();
}

// Uses the same two level tests as LogLine and must change with them. It does not count the
// standard error copy of levels 1 and 2, so a caller that skips its text on false would lose that
// copy too.
bool LogLevelShown(const RunContext& ctx, int level) {
  return level <= ctx.settings.screenLogLevel || (level <= ctx.settings.fileLogLevel && !ctx.run.logFile.empty());
}

void LogLine(RunContext& ctx, int level, const std::string& text, bool endOfLine) {
  // Out-of-range levels are pulled to the nearest end, which keeps the prefix lookup inside its
  // table.
  if (level < 0) level = 0;
  if (level > 6) level = 6;
  const RunSettings& settings = ctx.settings;
  Console& console = ctx.platform.console;
  const bool shown = level <= settings.screenLogLevel;
  if (shown) {
    // One write for the bells, the text and the line end.
    std::string& screen = ctx.run.screenLine;
    screen.clear();
    if (level >= 1 && level <= 4) {
      // More bells for graver messages: level 1 sounds four, level 2 three, level 4 one. Levels 0,
      // 5 and 6 are silent.
      for (int i = 0; i < 5 - level; ++i) screen += settings.beepText;
    }
    screen += text;
    if (endOfLine) screen += '\n';
    console.Write(screen);
    console.Flush();
  }
  // Under cron the screen goes to mail or nowhere: errors must still reach
  // standard error, once, and even when the screen level hides them.
  if ((level == 1 || level == 2) && !console.Terminal() && (!shown || console.ErrorSeparate())) {
    // Reached when the screen did not show the line, or when standard error is a different file;
    // otherwise the same text would appear twice in one place. It ends its line whatever endOfLine
    // says.
    console.WriteError(text + "\n");
  }
  if (level <= settings.fileLogLevel && !ctx.run.logFile.empty()) {
    // The text goes in without bells, and the clock is read only for lines that reach the file.
    WriteLogFileLine(ctx, LogLinePrefix(level, ctx.platform.clock.Now()) + text);
  }
}

// Keeps the text in ctx.run before logging it, so it is there for the code that handles the
// termination. The throw must come last, after the line is logged and the screen drained. The code
// follows from the level: level 2 ends with 209, level 3 with 210, both of which ErrorText knows.
void FatalError(RunContext& ctx, int level, const std::string& text) {
  ctx.run.fatalText = text;
  LogLine(ctx, level, text, true);
  // The screen held back for a file or a pipe is not lost with the run.
  ctx.platform.console.Drain();
  throw RunTermination{kFatalErrorBase + level};
}

void EndOfUnitScreen(RunContext& ctx) { ctx.platform.console.Drain(); }

std::string FullPath(RunContext& ctx, const std::string& name) { return FullPathOn(ctx.files(), name); }

void FatalOpenLine(LogSink& log, FileSystem& files, const std::string& name, const IoResult& failure,
                   bool forWriting) {
  const std::string path = FullPathOn(files, name);
  // The reason found for this path comes first; only when there is none does the general text for
  // the error code stand in.
  std::string reason = OpenFailureReason(path, forWriting);
  if (reason.empty()) reason = ErrorText(failure.code());
  log.Line(2, "Unable to open " + name + "!");
  FatalLine(log, 2, "  " + path + ": " + reason);
}

void FatalOpenError(RunContext& ctx, const std::string& name, const IoResult& failure, bool forWriting) {
  // Wraps the run as a LogSink, so that the run and the format handles share the same two lines
  // and the same ending.
  RunLog log(ctx);
  FatalOpenLine(log, ctx.files(), name, failure, forWriting);
}

// The map is built on the first call and kept. A code it lacks, such as 7, gets the fixed text at
// the end, so the result is never empty.
std::string ErrorText(int code) {
  static const std::map<int, const char*> kTexts = {
      {1, "Invalid DOS function code"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {6, "Invalid file handle"},
      {8, "Not enough memory"},
      {12, "Invalid file access code"},
      {15, "Invalid drive number"},
      {16, "Cannot remove current directory"},
      {17, "Cannot rename across drives"},
      {100, "Disk read error - Read past EOF"},
      {101, "Disk write error - Disk full"},
      {102, "File not assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid numeric format"},
      {150, "Disk is write-protected"},
      {151, "Unknown unit"},
      {152, "Drive not ready"},
      {153, "Unknown command"},
      {154, "CRC error in data"},
      {155, "Bad drive request structure length"},
      {156, "Disk seek error"},
      {157, "Unknown media type"},
      {158, "Sector not found"},
      {159, "Printer out of paper"},
      {160, "Device write fault"},
      {161, "Device read fault"},
      {162, "Hardware failure"},
      {200, "Division by zero"},
      {201, "Range check error"},
      {202, "Stack overflow error"},
      {203, "Heap overflow error"},
      {204, "Invalid pointer operation"},
      {205, "Floating point overflow"},
      {206, "Floating point underflow"},
      {207, "Invalid floating point operation"},
      {208, "Dos Error"},
      {209, "Configuration Error"},
      {210, "Insufficient Disk Space"},
      {249, "Signature Error -> Record size is greater than MaxDataRecSize"},
      {250, "Signature Error -> Record size is too small"},
      {251, "Signature Error -> Key length is greater than MaxKeyLen"},
      {252, "Signature Error -> Data File created with different record size"},
      {253, "Signature Error -> Index File created with different key or page size"},
      {254, "Signature Error -> Not enough memory for page stack"},
      {255, "--->> User Abort <<---"},
  };
  auto it = kTexts.find(code);
  return it == kTexts.end() ? "Error undefined in Varno Error Handler" : it->second;
}

void ErrorDump(RunContext& ctx, int code) {
  const RunSettings& s = ctx.settings;
  // The whole record is gathered before the file is opened. Labels are padded by hand to line up
  // the values, so a new entry needs the same width.
  std::vector<std::string> lines = {
      ">>> " + DateTimeText(ctx.platform.clock.Now()) + " Dos Exit Code: " +
          ZeroPadded(static_cast<std::int16_t>(code), 3),
      "   " + ErrorText(code),
      "At 0000:0000",  // the platform reports no code address
      "Current Global Settings Are:",
      "Net Mail Path: " + s.mailPath,
      "Net File Path: " + s.filesPath,
      "Archive Path:  " + s.archivePath,
      "OutBound Path: " + s.outboundPath,
      "BBS Path:      " + s.bbsPath,
      "Quarn Path:    " + s.quarnPath,
      "Dup. Path:     " + s.dupPath,
      "Bad Messages:  " + s.badPath,
      "UnArch Path:   " + s.unArcPath,
      "Ommm:          " + BoolText(s.ommmMode),
      "N. Of Areas:   " + IntToText(ctx.areas.count),
      "Area File:     " + s.areaFile,
      "List File:     " + s.listFile,
      "Control File:  " + s.controlFile,
      "Report File:   " + s.reportFile,
      "Arc Command:   " + s.arcCommand,
      "UnArc Command: " + s.unArcCommand,
      "Pkt Fwd:       " + BoolText(s.pktForward),
      "Pkt Archive:   " + BoolText(s.pktArchive),
      "Pkt Crash:     " + BoolText(s.flavour == kFlavourCrash),
      "Pkt Hold:      " + BoolText(s.flavour == kFlavourHold),
      "Pkt Archive    " + BoolText(s.pktUnarchive),
      "Pkt Security:  " + BoolText(s.pktSecurity),
      "Pkt Import:    " + BoolText(s.pktImport),
      "Mail Import:   " + BoolText(s.netImport),
      "Mail Export:   " + BoolText(s.netExport),
      "Mail Fwd:      " + BoolText(s.netForward),
      "Mail Security: " + BoolText(s.netSecurity),
      "Mail Pkt:      " + BoolText(s.netPacket),
      "Echo Import:   " + BoolText(s.echoImport),
      "Echo Export:   " + BoolText(s.echoExport),
      "Echo Fwd:      " + BoolText(s.echoForward),
      "Echo Security: " + BoolText(s.echoSecurity),
      "Echo Pkt:      " + BoolText(s.echoPacket),
      "Clean Sigs:    " + BoolText(s.cleanSigs),
      "Scan Bad:      " + BoolText(s.scanBad),
      "Traffic Rpt:   " + BoolText(s.trafficReport),
      "     ---- Generated Variables ----",
      "PktName:       " + ctx.crash.packetName,
      "Mail Tossed:   " + BoolText(ctx.run.mailTossed),
      "Echo Tossed:   " + BoolText(ctx.run.echoTossed),
      "",
  };
  std::string record;
  // Lines end in CR LF here, and the joined record goes out in a single write.
  for (const std::string& line : lines) record += line + "\r\n";
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  // An error log that cannot be written loses the record, nothing more.
  if (!OpenForAppend(files, "VN_ERROR.LOG", handle).ok()) return;
  files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  files.CloseFile(handle);
}
