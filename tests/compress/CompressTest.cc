#include "compress/Compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileHeader.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"

namespace {

using Signatures = std::map<std::string, std::int32_t>;

const std::string kBanner =
    "Compress;  Program to compress the Varno 1.1x signature file\n"
    "           Version 1.01\n"
    "\n";

// Ten key bytes of any value, as the toss makes them.
std::string KeyOf(int n) {
  std::string key(10, '\0');
  for (int i = 0; i < 10; ++i) key[i] = static_cast<char>((n * 2654435761u) >> (i % 4 * 8));
  key[0] = static_cast<char>(n >> 8);
  key[1] = static_cast<char>(n);
  return key;
}

class CompressTest : public RunFixture {
 protected:
  // Writes a signature file through the engine: `keys` inserted in a shuffled
  // order, then every `removeEvery`-th of them removed again, which leaves
  // free records behind. Returns what is left.
  Signatures MakeSignatureFile(const std::string& name, int keys, int removeEvery = 0,
                               int keyLength = 12) {
    std::vector<int> order(keys);
    for (int i = 0; i < keys; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    CreateKeyedFile(engine, file, name, keyLength, false);
    Signatures model;
    for (int n : order) {
      std::string key = KeyOf(n);
      std::int32_t value = 2454000 + n;
      EXPECT_TRUE(InsertKey(file, value, key));
      model[KeyOf(n)] = 2454000 + n;
    }
    if (removeEvery > 0) {
      for (int n = 0; n < keys; n += removeEvery) {
        std::string key = KeyOf(n);
        std::int32_t value = 0;
        EXPECT_TRUE(RemoveKey(file, value, key));
        model.erase(KeyOf(n));
      }
    }
    CloseKeyedFile(file);
    return model;
  }

  // Every key and value of the file in the order StepNext yields them.
  std::vector<std::pair<std::string, std::int32_t>> ReadSignatures(const std::string& name) {
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    EXPECT_TRUE(OpenKeyedFile(engine, file, name, 12, false)) << name;
    std::vector<std::pair<std::string, std::int32_t>> found;
    ResetPosition(file);
    std::int32_t value = 0;
    std::string key;
    while (StepNext(file, value, key)) found.emplace_back(key, value);
    CloseKeyedFile(file);
    return found;
  }

  KeyedFileHeader HeaderOf(const std::string& name) {
    std::string bytes = ReadFile(name);
    KeyedFileHeader header;
    EXPECT_TRUE(DecodeKeyedFileHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), header));
    return header;
  }

  int Compress(const std::vector<std::string>& arguments, FileSystem* through = nullptr) {
    Platform platform{through != nullptr ? *through : files, clock, console, userBreak};
    return RunCompress(platform, arguments);
  }

  // The run changed nothing: the old file as it was, no backup, no new file
  // unless `newLeft`.
  void ExpectOldFileUntouched(const std::string& oldBytes, bool newLeft) {
    EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Sig"));
    EXPECT_FALSE(FileThere("VN_Dups.Bak"));
    EXPECT_EQ(newLeft, FileThere("VN_Dups.New"));
  }
};

std::vector<std::pair<std::string, std::int32_t>> AsList(const Signatures& model) {
  return {model.begin(), model.end()};
}

TEST_F(CompressTest, RebuildKeepsEverySignatureAndDropsFreeRecords) {
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 3000, 3);
  ASSERT_GT(HeaderOf("VN_Dups.Sig").freeCount, 0) << "the fixture should leave free records";
  const std::string oldBytes = ReadFile("VN_Dups.Sig");

  EXPECT_EQ(0, Compress({}));

  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
  KeyedFileHeader header = HeaderOf("VN_Dups.Sig");
  EXPECT_EQ(0, header.freeCount);
  EXPECT_EQ(-1, header.freeHead);
  EXPECT_EQ(1055, header.recordSize);
  EXPECT_LT(ReadFile("VN_Dups.Sig").size(), oldBytes.size());
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak"));
  EXPECT_FALSE(FileThere("VN_Dups.New"));
  EXPECT_FALSE(FileThere("VN_Dups.Sig-journal"));
  EXPECT_FALSE(FileThere("VN_Dups.New-journal"));

  // The counter is rewritten in place, once per signature, after an empty line.
  const std::string& screen = Screen();
  ASSERT_EQ(0u, screen.rfind(kBanner + "\n\rSignature:       1\rSignature:       2", 0)) << screen;
  EXPECT_EQ(model.size(), static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '\r')));
  EXPECT_EQ("\rSignature:    2000", screen.substr(screen.size() - 19));
}

TEST_F(CompressTest, FirstParameterDecidesAboutTheBackup) {
  const struct {
    std::vector<std::string> arguments;
    bool backupKept;
  } kCases[] = {
      {{"B"}, false}, {{"b"}, false}, {{"Backup"}, false},
      {{"x"}, true},  {{}, true},     {{""}, true},         {{"x", "B"}, true},
  };
  for (const auto& c : kCases) {
    std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    Signatures model = MakeSignatureFile("VN_Dups.Sig", 60);
    console.Clear();
    EXPECT_EQ(0, Compress(c.arguments)) << shown;
    EXPECT_EQ(c.backupKept, FileThere("VN_Dups.Bak")) << shown;
    EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig")) << shown;
    EXPECT_FALSE(FileThere("VN_Dups.New")) << shown;
    EXPECT_EQ(!c.backupKept, Screen().find(kBanner + "Deleting Backups when finished\n") == 0)
        << shown;
    if (FileThere("VN_Dups.Bak")) {
      ASSERT_TRUE(files.DeleteFile("VN_Dups.Bak").ok());
    }
  }
}

TEST_F(CompressTest, SecondRunReplacesTheFirstBackup) {
  WriteFile("VN_Dups.Bak", "stale backup of some earlier run");
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 200, 2);
  const std::string original = ReadFile("VN_Dups.Sig");

  ASSERT_EQ(0, Compress({}));
  EXPECT_EQ(original, ReadFile("VN_Dups.Bak"));
  const std::string firstResult = ReadFile("VN_Dups.Sig");

  ASSERT_EQ(0, Compress({"x"}));
  EXPECT_EQ(firstResult, ReadFile("VN_Dups.Bak"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
}

TEST_F(CompressTest, NamesAreFoundWhateverTheirCase) {
  WriteFile("VN_DUPS.BAK", "stale");
  Signatures model = MakeSignatureFile("vn_dups.sig", 80, 3);
  const std::string oldBytes = ReadFile("vn_dups.sig");
  EXPECT_EQ(0, Compress({}));
  EXPECT_FALSE(FileThere("vn_dups.sig"));
  EXPECT_FALSE(FileThere("VN_DUPS.BAK"));
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
}

TEST_F(CompressTest, EmptyDatabaseIsSwappedAsUsual) {
  MakeSignatureFile("VN_Dups.Sig", 0);
  EXPECT_EQ(0, Compress({}));
  EXPECT_EQ(kBanner + "\n", Screen());
  EXPECT_TRUE(ReadSignatures("VN_Dups.Sig").empty());
  EXPECT_EQ(1055u, ReadFile("VN_Dups.Sig").size());
  EXPECT_TRUE(FileThere("VN_Dups.Bak"));
  EXPECT_FALSE(FileThere("VN_Dups.New"));
}

TEST_F(CompressTest, MissingSignatureFileCreatesNothing) {
  EXPECT_EQ(1, Compress({"B"}));
  EXPECT_EQ(kBanner + "Deleting Backups when finished\n\x07Signature file not in current directory\n",
            Screen());
  std::vector<DirEntry> found;
  ASSERT_TRUE(files.FindFiles(dir + "VN_Dups.*", found).ok());
  EXPECT_TRUE(found.empty());
}

TEST_F(CompressTest, FileOfAnotherKeyLengthStopsBeforeAnythingIsCreated) {
  MakeSignatureFile("VN_Dups.Sig", 30, 0, 10);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  EXPECT_EQ(253, Compress({"B"}));
  EXPECT_NE(std::string::npos,
            Screen().find("\x07Unable to open signature file: Signature Error -> Index File "
                          "created with different key or page size\n"));
  ExpectOldFileUntouched(oldBytes, false);
}

// Refuses one operation on one file name, passing everything else through.
class RefusingFileSystem : public ForwardingFileSystem {
 public:
  enum class Call { Open, Create, Rename };
  RefusingFileSystem(FileSystem& base, Call call, std::string name)
      : ForwardingFileSystem(base), call_(call), name_(std::move(name)) {}

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    if (call_ == Call::Open && path == name_) return IoFail(DosError::AccessDenied, path);
    return ForwardingFileSystem::OpenFile(path, mode, handle);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    if (call_ == Call::Create && path == name_) return IoFail(DosError::AccessDenied, path);
    return ForwardingFileSystem::CreateFile(path, handle);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    if (call_ == Call::Rename && from == name_) return IoFail(DosError::AccessDenied, from);
    return ForwardingFileSystem::RenameFile(from, to);
  }

 private:
  Call call_;
  std::string name_;
};

TEST_F(CompressTest, SignatureFileThatWillNotOpenIsLeftAlone) {
  MakeSignatureFile("VN_Dups.Sig", 30);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  RefusingFileSystem refusing(files, RefusingFileSystem::Call::Open, "VN_Dups.Sig");
  EXPECT_EQ(4, Compress({}, &refusing));
  EXPECT_EQ(kBanner + "\x07Unable to open signature file: File access denied\n", Screen());
  ExpectOldFileUntouched(oldBytes, false);
}

TEST_F(CompressTest, NewFileThatCannotBeCreated) {
  MakeSignatureFile("VN_Dups.Sig", 30);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  RefusingFileSystem refusing(files, RefusingFileSystem::Call::Create, "VN_Dups.New");
  EXPECT_EQ(2, Compress({}, &refusing));
  EXPECT_EQ(kBanner + "\x07Unable to create new signature file\n", Screen());
  ExpectOldFileUntouched(oldBytes, false);
}

TEST_F(CompressTest, SignatureThatCannotBeAddedLeavesTheNewFileBehind) {
  MakeSignatureFile("VN_Dups.Sig", 2);
  // Make the second key of the single page equal to the first, as a damaged
  // file might: page record 1, item 2, key bytes after value, child and length.
  std::string bytes = ReadFile("VN_Dups.Sig");
  const std::size_t item2Key = 1055 + 5 + 21 + 9;
  ASSERT_EQ(KeyOf(1), bytes.substr(item2Key, 10));
  bytes.replace(item2Key, 10, KeyOf(0));
  WriteFile("VN_Dups.Sig", bytes);

  EXPECT_EQ(3, Compress({}));
  EXPECT_EQ(kBanner +
                "\n\rSignature:       1\rSignature:       2\n"
                "\x07Unable to continue to add to new file. - Disk Full?\n",
            Screen());
  ExpectOldFileUntouched(bytes, true);
}

// Fails every write to one file after the first `allowed` writes.
class FillingFileSystem : public ForwardingFileSystem {
 public:
  FillingFileSystem(FileSystem& base, std::string name, int allowed)
      : ForwardingFileSystem(base), name_(std::move(name)), allowed_(allowed) {}
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (NameOf(handle) == name_ && allowed_-- <= 0) return IoFail(DosError::DiskFull, name_);
    return ForwardingFileSystem::WriteBytes(handle, bytes);
  }

 private:
  std::string name_;
  int allowed_;
};

TEST_F(CompressTest, DiskFullWhileCopyingKeepsTheOldFile) {
  MakeSignatureFile("VN_Dups.Sig", 2000);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  FillingFileSystem full(files, "VN_Dups.New", 5);
  EXPECT_EQ(101, Compress({"B"}, &full));
  EXPECT_NE(std::string::npos,
            Screen().find("\n\x07Unable to build the new signature file: Disk write error - "
                          "Disk full\n"));
  ExpectOldFileUntouched(oldBytes, true);
}

TEST_F(CompressTest, RefusedRenameLeavesBothCompleteFiles) {
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 500, 4);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  RefusingFileSystem refusing(files, RefusingFileSystem::Call::Rename, "VN_Dups.New");
  EXPECT_EQ(5, Compress({"B"}, &refusing));
  EXPECT_NE(std::string::npos,
            Screen().find("\x07Unable to rename VN_Dups.New to VN_Dups.Sig: File access denied\n"));
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak"));
  EXPECT_FALSE(FileThere("VN_Dups.Sig"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.New"));
}

TEST_F(CompressTest, UserBreakStopsTheCopy) {
  MakeSignatureFile("VN_Dups.Sig", 100);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  userBreak.requested = true;
  EXPECT_EQ(255, Compress({}));
  EXPECT_EQ(kBanner + "\n\n\x07--->> User Abort <<---\n", Screen());
  ExpectOldFileUntouched(oldBytes, true);
}

TEST_F(CompressTest, ProgramTakesItsParametersFromTheCommandLine) {
  ProcessResult missing = RunProgram(COMPRESS_BINARY, {}, dir);
  EXPECT_EQ(1, missing.exitCode);
  EXPECT_EQ(kBanner + "\x07Signature file not in current directory\n", missing.output);

  Signatures model = MakeSignatureFile("VN_Dups.Sig", 120, 5);
  ProcessResult done = RunProgram(COMPRESS_BINARY, {"backup"}, dir);
  EXPECT_EQ(0, done.exitCode) << done.output;
  EXPECT_FALSE(FileThere("VN_Dups.Bak"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
}

}  // namespace
