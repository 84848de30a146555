#include "run/ChildCommand.h"

#include <cstdlib>

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
#include "run/Log.h"

namespace {

std::string ChildRecordName(const RunContext& ctx) { return ctx.settings.quarnPath + "Varno.CHD"; }

// "pid bootid\n", written whole and forced, so a record is never half there.
void WriteChildRecord(RunContext& ctx, std::int32_t pid) {
  FileSystem& files = ctx.files();
  std::string line = std::to_string(pid) + " " + ctx.platform.system.BootId() + "\n";
  // Written whole under another name and put in place, so that a run killed
  // meanwhile never leaves an empty record the next run cannot act on. The
  // child runs already: a failure here must not end the run.
  const std::string name = ChildRecordName(ctx);
  const std::string temporary = name + "~";
  FileHandle handle = kNoFile;
  if (!files.CreateFile(temporary, handle).ok()) return;
  bool written = files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size())).ok();
  written = files.ForceFile(handle).ok() && written;
  files.CloseFile(handle);
  if (!written || !files.ReplaceFile(temporary, name).ok()) {
    files.DeleteFile(temporary);
    return;
  }
  files.ForceDirectory(DirectoryToOpen(name));
}

}  // namespace

ChildCommand SplitChildCommand(const std::string& command) {
  ChildCommand result;
  std::vector<std::string> words;
  std::string word;
  for (char c : command + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {  // the stored trailing blank makes no empty word
      words.push_back(word);
      word.clear();
    }
  }
  if (words.empty()) return result;
  result.program = words.front();
  result.arguments.assign(words.begin() + 1, words.end());
  return result;
}

// Scans only the arguments, not the program, and returns after one replacement; a second "%A"
// needs another call. With letter 'A' and value "x.zip", "-o%a" becomes "-ox.zip". A "%" at the
// end of a word never matches.
bool SubstitutePlaceholder(ChildCommand& command, char letter, const std::string& value) {
  // Control files were upper-cased once, so "%a" has always worked.
  const char upper = static_cast<char>(letter & ~0x20);
  for (std::string& word : command.arguments) {
    for (std::size_t i = 0; i + 1 < word.size(); ++i) {
      if (word[i] == '%' && static_cast<char>(word[i + 1] & ~0x20) == upper) {
        word.replace(i, 2, value);
        return true;
      }
    }
  }
  return false;
}

std::string AbsolutePath(RunContext& ctx, const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string current;
  // If the current directory cannot be read, the path goes back unchanged and still relative.
  if (!ctx.files().CurrentDirectory(current).ok()) return path;
  if (current.empty() || current.back() != '/') current += '/';
  return current + path;
}

std::string CommandText(const ChildCommand& command) {
  std::string text = command.program;
  for (const std::string& a : command.arguments) text += " " + a;
  return text;
}

std::string LastOutputLine(const ProgramOutcome& outcome) {
  const std::string& text = outcome.output;
  std::size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return "";
  std::size_t start = text.find_last_of("\r\n", end);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = text.substr(start, end - start + 1);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return line;
}

ProgramOutcome RunChild(RunContext& ctx, const ChildCommand& command, const std::string& directory) {
  ProgramLimits limits;
  limits.seconds = ctx.settings.childLimitMinutes > 0 ? ctx.settings.childLimitMinutes * 60 : 0;
  limits.stopRequested = [&ctx] { return ctx.platform.userBreak.Requested(); };
  bool recorded = false;
  limits.started = [&](std::int32_t pid) {
    WriteChildRecord(ctx, pid);
    recorded = true;
  };
  // What the child writes goes past our bookkeeping of what was forced.
  ctx.units.OtherProgramWrites();
  ProgramOutcome outcome = ctx.platform.programs.RunProgram(command.program, command.arguments, directory, limits);
  if (recorded) ctx.files().DeleteFile(ChildRecordName(ctx));
  if (outcome.timedOut) {
    LogLine(ctx, 4, command.program + " ran longer than " + std::to_string(ctx.settings.childLimitMinutes) +
                        " minutes (CHILDLIMIT) and was killed");
  } else if (outcome.interrupted) {
    LogLine(ctx, 4, command.program + " stopped for the user break");
  }
  bool failed = outcome.started && (outcome.signalled || outcome.exitCode != 0 || outcome.timedOut || outcome.interrupted);
  if (failed && !LastOutputLine(outcome).empty()) LogLine(ctx, 4, command.program + " said: " + LastOutputLine(outcome));
  return outcome;
}

void EndOrphanedChild(RunContext& ctx) {
  FileSystem& files = ctx.files();
  const std::string name = ChildRecordName(ctx);
  FileHandle handle = kNoFile;
  IoResult opened = files.OpenFile(name, OpenMode::Read, handle);
  if (opened.error == DosError::FileNotFound || opened.error == DosError::PathNotFound) return;
  RequireIo(opened);
  std::vector<std::uint8_t> bytes(128);
  std::size_t got = 0;
  IoResult read = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  RequireIo(read);
  std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
  char* end = nullptr;
  long pid = std::strtol(text.c_str(), &end, 10);
  std::string boot = end != nullptr && *end == ' ' ? std::string(end + 1) : std::string();
  boot = boot.substr(0, boot.find_first_of("\r\n "));
  // Another boot's process ids mean nothing now.
  if (pid > 1 && pid <= 0x7FFFFFFF && !boot.empty() && boot == ctx.platform.system.BootId() &&
      ProcessGroupAlive(static_cast<std::int32_t>(pid))) {
    LogLine(ctx, 4, "Child program of a killed run (process group " + std::to_string(pid) + ") still runs - ended");
    if (!KillProcessGroup(static_cast<std::int32_t>(pid))) {
      LogLine(ctx, 2, "Process group " + std::to_string(pid) + " of a killed run's child cannot be ended");
      FatalError(ctx, 2, name);
    }
  }
  RequireIo(files.DeleteFile(name));
}
