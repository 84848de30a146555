#include "compress/Compress.h"

#include <cstdint>

#include "foundation/FileHelpers.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "keyedfile/KeyedFile.h"
#include "run/Log.h"

namespace {

constexpr int kSignatureKeyLength = 12;

class CompressRun {
 public:
  CompressRun(const Platform& platform, bool deleteBackup)
      : files_(platform.files), console_(platform.console), userBreak_(platform.userBreak),
        deleteBackup_(deleteBackup) {}

  int Run();

 private:
  void Line(const std::string& text) {
    console_.Write(text + "\n");
    console_.Flush();
  }
  // The failure message, after the bell, as the last line of the run.
  int Stop(int code, const std::string& message) {
    Line("\x07" + message);
    return code;
  }
  int StopOnIo(const IoResult& result, const std::string& what) {
    return Stop(result.code(), "Unable to " + what + ": " + ErrorText(result.code()));
  }
  // Leaves the files as they are; an error while closing changes nothing more.
  static void CloseQuietly(KeyedFile& file) {
    if (file.handle == kNoFile) return;
    try {
      CloseKeyedFile(file);
    } catch (const RunTermination&) {
    }
  }

  int OpenFiles();
  int CopySignatures();
  int SwapFiles();

  FileSystem& files_;
  Console& console_;
  UserBreak& userBreak_;
  bool deleteBackup_;
  KeyedFileEngine engine_;
  KeyedFile old_;
  KeyedFile new_;
};

int CompressRun::Run() {
  try {
    InitKeyedFiles(engine_, files_);
  } catch (const RunTermination& termination) {
    return Stop(termination.code, ErrorText(termination.code));
  }
  if (!FileExists(files_, kSignatureFileName)) {
    return Stop(kCompressNoSignatureFile, "Signature file not in current directory");
  }
  if (int code = OpenFiles(); code != 0) return code;
  if (int code = CopySignatures(); code != 0) return code;
  return SwapFiles();
}

int CompressRun::OpenFiles() {
  try {
    // Copying an unreadable file would put an empty one in its place.
    if (!OpenKeyedFile(engine_, old_, kSignatureFileName, kSignatureKeyLength, false)) {
      return Stop(kCompressCannotOpen,
                  "Unable to open signature file: " + ErrorText(engine_.errorCode));
    }
  } catch (const RunTermination& termination) {
    return Stop(termination.code, "Unable to open signature file: " + ErrorText(termination.code));
  }
  bool created = false;
  try {
    CreateKeyedFile(engine_, new_, kNewSignatureFileName, kSignatureKeyLength, false);
    created = engine_.ok;
  } catch (const RunTermination&) {
  }
  if (!created) {
    CloseQuietly(old_);
    return Stop(kCompressCannotCreate, "Unable to create new signature file");
  }
  return 0;
}

int CompressRun::CopySignatures() {
  try {
    Line("");
    ResetPosition(old_);
    std::int32_t value = 0;
    std::string key;
    std::int32_t counter = 0;
    bool more = StepNext(old_, value, key);
    while (more) {
      if (userBreak_.Requested()) {
        console_.Write("\n");
        CloseQuietly(old_);
        CloseQuietly(new_);
        return Stop(kCompressUserBreak, ErrorText(kCompressUserBreak));
      }
      ++counter;
      std::string count = LongToText(counter);
      console_.Write("\rSignature:" + std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') +
                     count);
      std::int32_t newValue = value;
      std::string newKey = key;
      if (!InsertKey(new_, newValue, newKey)) {
        console_.Write("\n");
        CloseQuietly(old_);
        CloseQuietly(new_);
        return Stop(kCompressCannotAdd, "Unable to continue to add to new file. - Disk Full?");
      }
      more = StepNext(old_, value, key);
    }
    console_.Flush();
    CloseKeyedFile(old_);
    // Closing forces the new file to the disk before it replaces the old one.
    CloseKeyedFile(new_);
  } catch (const RunTermination& termination) {
    console_.Write("\n");
    CloseQuietly(old_);
    CloseQuietly(new_);
    return Stop(termination.code,
                "Unable to build the new signature file: " + ErrorText(termination.code));
  }
  return 0;
}

// Ordered so that a complete signature file exists at every moment: the old
// one under its own name or as the backup, then the new one in its place.
int CompressRun::SwapFiles() {
  if (FileExists(files_, kBackupSignatureFileName)) {
    if (IoResult r = files_.DeleteFile(kBackupSignatureFileName); !r.ok()) {
      return StopOnIo(r, std::string("delete ") + kBackupSignatureFileName);
    }
  }
  if (IoResult r = files_.RenameFile(kSignatureFileName, kBackupSignatureFileName); !r.ok()) {
    return StopOnIo(r, std::string("rename ") + kSignatureFileName + " to " +
                           kBackupSignatureFileName);
  }
  if (IoResult r = files_.RenameFile(kNewSignatureFileName, kSignatureFileName); !r.ok()) {
    return StopOnIo(r, std::string("rename ") + kNewSignatureFileName + " to " +
                           kSignatureFileName);
  }
  if (deleteBackup_) {
    if (IoResult r = files_.DeleteFile(kBackupSignatureFileName); !r.ok()) {
      return StopOnIo(r, std::string("delete ") + kBackupSignatureFileName);
    }
  }
  // The renames themselves must survive a power cut too.
  if (IoResult r = files_.ForceWrittenFiles(); !r.ok()) {
    return StopOnIo(r, "write the directory to the disk");
  }
  return 0;
}

}  // namespace

int RunCompress(const Platform& platform, const std::vector<std::string>& arguments) {
  Console& console = platform.console;
  console.Write("Compress;  Program to compress the Varno 1.1x signature file\n");
  console.Write("           Version 1.01\n");
  console.Write("\n");
  bool deleteBackup = !arguments.empty() && !arguments[0].empty() &&
                      UpperText(arguments[0].substr(0, 1)) == "B";
  if (deleteBackup) console.Write("Deleting Backups when finished\n");
  console.Flush();
  CompressRun run(platform, deleteBackup);
  return run.Run();
}
