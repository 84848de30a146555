#include "compress/Compress.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileBuild.h"
#include "keyedfile/KeyedFileCheck.h"
#include "run/Log.h"
#include "run/RunLock.h"

namespace {

constexpr std::size_t kWholeFileReadLimit = std::size_t{64} << 20;


// One run of compress: the platform services, the backup switch and the two
// keyed files with their page stack (the files must not move while open).
struct CompressRun {
  FileSystem& files;
  Console& console;
  UserBreak& userBreak;
  bool deleteBackup = false;
  std::int32_t copied = 0;
  KeyedFileEngine engine;
  KeyedFile oldFile;
  KeyedFile newFile;
};

void WriteLine(Console& console, const std::string& text) {
  console.Write(text + "\n");
  console.Flush();
}

// The failure message, after the bell, as the last line of the run.
int Stop(CompressRun& run, int code, const std::string& message) {
  WriteLine(run.console, "\x07" + message);
  return code;
}

int StopOnIo(CompressRun& run, const IoResult& result, const std::string& what) {
  return Stop(run, result.code(), "Unable to " + what + ": " + ErrorText(result.code()));
}

// Leaves the file as it is; an error while closing changes nothing more.
void CloseQuietly(KeyedFile& file) {
  if (file.handle == kNoFile) return;
  try {
    CloseKeyedFile(file);
  } catch (const RunTermination&) {
  }
}

void CloseBoth(CompressRun& run) {
  CloseQuietly(run.oldFile);
  CloseQuietly(run.newFile);
}

int OpenSignatureFiles(CompressRun& run) {
  try {
    // Copying an unreadable file would put an empty one in its place.
    if (!OpenKeyedFile(run.engine, run.oldFile, kSignatureFileName, kSignatureKeyLength, false)) {
      return Stop(run, kCompressCannotOpen,
                  "Unable to open signature file: " + ErrorText(run.engine.errorCode));
    }
  } catch (const RunTermination& termination) {
    const std::string why = run.engine.refusal.empty() ? "" : " (" + run.engine.refusal + ")";
    return Stop(run, termination.code,
                "Unable to open signature file: " + ErrorText(termination.code) + why);
  }
  try {
    // The walk reads every page once, in tree order: a file of up to a few
    // million signatures is held whole (mapped, where the system can), larger
    // ones are read page by page.
    ReadWholeKeyedFile(run.oldFile, kWholeFileReadLimit);
  } catch (const RunTermination& termination) {
    CloseQuietly(run.oldFile);
    return Stop(run, termination.code, "Unable to read signature file: " + ErrorText(termination.code));
  }
  bool created = false;
  try {
    CreateKeyedFile(run.engine, run.newFile, kNewSignatureFileName, kSignatureKeyLength, false);
    // Nothing reads the new file before it is complete, and a run that dies
    // leaves the old one in place: no journal needed.
    WriteKeyedFileDirectly(run.newFile);
    created = run.engine.ok;
  } catch (const RunTermination&) {
  }
  if (!created) {
    CloseBoth(run);
    return Stop(run, kCompressCannotCreate, "Unable to create new signature file");
  }
  return 0;
}

// The old file under its second name; where the file system has no hard
// links, a copy forced to the disk.
IoResult KeepBackup(FileSystem& files) {
  const std::string backup = kBackupSignatureFileName;
  if (files.LinkFile(kSignatureFileName, backup).ok()) return IoOk();
  FileHandle source = kNoFile;
  FileHandle copy = kNoFile;
  if (IoResult r = files.OpenFile(kSignatureFileName, OpenMode::Read, source); !r.ok()) return r;
  IoResult r = files.CreateFile(backup, copy);
  if (r.ok()) {
    try {
      CopyFileContents(files, source, copy);
    } catch (const RunTermination& termination) {
      r = IoFail(static_cast<DosError>(termination.code), backup);
    }
    IoResult closed = files.CloseFile(copy);
    if (r.ok()) r = closed;
  }
  files.CloseFile(source);
  if (r.ok()) r = files.ForceWrittenFiles();
  return r;
}

// The count of signatures copied, and the text that shows it: "\rSignature:"
// and the count right-aligned in 8 columns, rewritten in place; made once
// per signature, so without building a text each time.
class SignatureCounter {
 public:
  void Count() { ++count_; }
  std::int32_t count() const { return count_; }
  std::string_view Text() {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, count_).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    const std::size_t width = length < 8 ? 8 : length;
    std::memset(text_ + kPrefix, ' ', width - length);
    std::memcpy(text_ + kPrefix + width - length, digits, length);
    return {text_, kPrefix + width};
  }

 private:
  static constexpr std::size_t kPrefix = 11;
  char text_[kPrefix + 12] = "\rSignature:";
  std::int32_t count_ = 0;
};

// Throws the new file away after a failed build; the old one stays as it is.
void DiscardNewFile(CompressRun& run) {
  run.newFile.failed = true;  // nothing of it is worth forcing
  CloseQuietly(run.newFile);
  run.files.DeleteFile(kNewSignatureFileName);
}

// One walk of the old tree checks it and feeds its items, in ascending
// order, to the new tree, built bottom-up: pages three quarters full written
// in record order, no free records. A damaged old tree would lose signatures
// without a word: the copy is then thrown away and the old file left alone.
int CopySignatures(CompressRun& run) {
  enum class Stopped { No, UserBreak, Refused };
  Stopped stopped = Stopped::No;
  std::string fault;
  SignatureCounter counter;
  const bool terminal = run.console.Terminal();
  const auto endCounterLine = [&] {
    if (terminal) run.console.Write("\n");
  };
  try {
    WriteLine(run.console, "");
    KeyedFileBuilder builder;
    StartKeyedFileBuild(builder, run.newFile);
    fault = CheckKeyedFile(run.oldFile, [&](std::int32_t value, std::string_view key) {
      // SignalUserBreak only raises a flag; without this Ctrl-C would be
      // ignored. Looked at every 256 keys, a few microseconds apart.
      if (counter.count() % 256 == 0 && run.userBreak.Requested()) {
        stopped = Stopped::UserBreak;
        return false;
      }
      counter.Count();
      // Rewritten in place on a terminal, sent every 256 keys so that the
      // screen does not cost more than the copy; in a file it would be a line
      // per key.
      if (terminal) {
        run.console.Write(counter.Text());
        if (counter.count() % 256 == 0) run.console.Flush();
      }
      // Only a tree out of order, which the check rules out before, refuses an item.
      if (!AddBuildItem(builder, value, key)) {
        stopped = Stopped::Refused;
        return false;
      }
      return true;
    });
    if (fault.empty()) FinishKeyedFileBuild(builder);
  } catch (const RunTermination& termination) {
    endCounterLine();
    const bool writing = run.newFile.failed;
    CloseBoth(run);
    return Stop(run, termination.code,
                std::string(writing ? "Unable to build the new signature file: " : "Unable to read signature file: ") +
                    ErrorText(termination.code));
  }
  if (stopped == Stopped::UserBreak) {
    endCounterLine();
    CloseBoth(run);
    return Stop(run, kCompressUserBreak, ErrorText(kCompressUserBreak));
  }
  if (stopped == Stopped::Refused) {
    endCounterLine();
    CloseBoth(run);
    return Stop(run, kCompressCannotAdd, "Unable to continue to add to new file. - Disk Full?");
  }
  if (!fault.empty()) {
    endCounterLine();
    DiscardNewFile(run);
    CloseQuietly(run.oldFile);
    return Stop(run, kCompressDamaged, "Signature file is damaged (" + fault + "); it is left as it is");
  }
  try {
    if (counter.count() > 0) endCounterLine();
    run.console.Flush();
    run.copied = counter.count();
    // Closing forces the new file to the disk before it replaces the old
    // one; closed first, so that the force happens once, with its header.
    CloseKeyedFile(run.newFile);
    CloseKeyedFile(run.oldFile);
  } catch (const RunTermination& termination) {
    endCounterLine();
    CloseBoth(run);
    return Stop(run, termination.code,
                "Unable to build the new signature file: " + ErrorText(termination.code));
  }
  return 0;
}

// "VN_Dups.Sig" names a complete file at every moment: the old file keeps
// its name while it gets its second one as the backup, and the new file takes
// the name in one step. Nothing is rolled back: a failure leaves the files as
// they are then.
int SwapSignatureFiles(CompressRun& run) {
  FileSystem& files = run.files;
  const std::string backup = kBackupSignatureFileName;
  if (FileExists(files, backup)) {
    if (IoResult r = files.DeleteFile(backup); !r.ok()) return StopOnIo(run, r, "delete " + backup);
  }
  if (!run.deleteBackup) {
    if (IoResult r = KeepBackup(files); !r.ok()) return StopOnIo(run, r, "keep " + backup);
  }
  if (IoResult r = files.ReplaceFile(kNewSignatureFileName, kSignatureFileName); !r.ok()) {
    return StopOnIo(run, r,
                    std::string("rename ") + kNewSignatureFileName + " to " + kSignatureFileName);
  }
  // The names themselves must survive a power cut too.
  if (IoResult r = files.ForceWrittenFiles(); !r.ok()) {
    return StopOnIo(run, r, "write the directory to the disk");
  }
  return 0;
}

int CompressLocked(CompressRun& run) {
  try {
    InitKeyedFiles(run.engine, run.files);
  } catch (const RunTermination& termination) {
    return Stop(run, termination.code, ErrorText(termination.code));
  }
  bool restored = false;
  if (IoResult r = RestoreInterruptedSwap(run.files, "", restored); !r.ok()) {
    return StopOnIo(run, r, std::string("put ") + kNewSignatureFileName + " in place");
  }
  if (restored) {
    WriteLine(run.console, std::string(kNewSignatureFileName) + " put in place of the missing " +
                               kSignatureFileName + " (a swap was interrupted)");
  }
  if (!FileExists(run.files, kSignatureFileName)) {
    return Stop(run, kCompressNoSignatureFile, "Signature file not in current directory");
  }
  if (int code = OpenSignatureFiles(run); code != 0) return code;
  if (int code = CopySignatures(run); code != 0) return code;
  if (int code = SwapSignatureFiles(run); code != 0) return code;
  WriteLine(run.console, LongToText(run.copied) + (run.copied == 1 ? " signature copied" : " signatures copied"));
  return 0;
}

}  // namespace

int RunCompress(const Platform& platform, const std::vector<std::string>& arguments) {
  CompressRun run{platform.files, platform.console, platform.userBreak, false, 0, {}, {}, {}};
  WriteLine(run.console, "Compress;  Program to compress the Varno 1.1x signature file");
  WriteLine(run.console, "           Version 1.01");
  WriteLine(run.console, "");
  run.deleteBackup = !arguments.empty() && !arguments[0].empty() &&
                     UpperText(arguments[0].substr(0, 1)) == "B";
  if (run.deleteBackup) WriteLine(run.console, "Deleting Backups when finished");

  // varno must not toss into the signature file while it is being rebuilt.
  RunLockResult lock;
  try {
    lock = TakeRunLock(run.files, platform.system, "");
  } catch (const RunTermination& termination) {
    return Stop(run, termination.code, "Unable to take " + std::string(kRunLockName) + ": " +
                                           ErrorText(termination.code));
  }
  if (lock.outcome == RunLockOutcome::Busy) {
    return Stop(run, kRunLockBusyCode, "Another run (process " + std::to_string(lock.ownerPid) +
                                           ") holds " + kRunLockName + "; nothing done");
  }
  if (lock.outcome == RunLockOutcome::TakenOver) {
    WriteLine(run.console, "Lock of process " + std::to_string(lock.ownerPid) + " taken over; it is gone");
  }
  int code = CompressLocked(run);
  ReleaseRunLock(run.files, platform.system, "");
  run.console.Drain();
  return code;
}
