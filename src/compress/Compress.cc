#include "compress/Compress.h"

#include <cstdint>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileCheck.h"
#include "run/Log.h"
#include "run/RunLock.h"

namespace {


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
  // Copying walks the tree: a damaged one would lose signatures without a word.
  std::string fault;
  try {
    fault = CheckKeyedFile(run.oldFile);
  } catch (const RunTermination& termination) {
    CloseQuietly(run.oldFile);
    return Stop(run, termination.code,
                "Unable to read signature file: " + ErrorText(termination.code));
  }
  if (!fault.empty()) {
    CloseQuietly(run.oldFile);
    return Stop(run, kCompressDamaged,
                "Signature file is damaged (" + fault + "); it is left as it is");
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

std::string CounterText(std::int32_t counter) {
  std::string count = LongToText(counter);
  return std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') + count;
}

// Keys arrive in ascending order, so every split happens at the right edge of
// the new tree and it gets no free records.
int CopySignatures(CompressRun& run) {
  try {
    WriteLine(run.console, "");
    ResetPosition(run.oldFile);
    std::int32_t value = 0;
    std::string key;
    std::int32_t counter = 0;
    bool more = StepNext(run.oldFile, value, key);
    while (more) {
      // SignalUserBreak only raises a flag; without this Ctrl-C would be ignored.
      if (run.userBreak.Requested()) {
        if (run.console.Terminal()) run.console.Write("\n");
        CloseBoth(run);
        return Stop(run, kCompressUserBreak, ErrorText(kCompressUserBreak));
      }
      ++counter;
      // Rewritten in place on a terminal, sent every 256 keys so that the
      // screen does not cost more than the copy; in a file it would be a line
      // per key.
      if (run.console.Terminal()) {
        run.console.Write("\rSignature:" + CounterText(counter));
        if (counter % 256 == 0) run.console.Flush();
      }
      std::int32_t newValue = value;
      std::string newKey = key;
      if (!InsertKey(run.newFile, newValue, newKey)) {
        if (run.console.Terminal()) run.console.Write("\n");
        CloseBoth(run);
        return Stop(run, kCompressCannotAdd, "Unable to continue to add to new file. - Disk Full?");
      }
      more = StepNext(run.oldFile, value, key);
    }
    if (counter > 0 && run.console.Terminal()) run.console.Write("\n");
    run.console.Flush();
    run.copied = counter;
    CloseKeyedFile(run.oldFile);
    // Closing forces the new file to the disk before it replaces the old one.
    CloseKeyedFile(run.newFile);
  } catch (const RunTermination& termination) {
    if (run.console.Terminal()) run.console.Write("\n");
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
