/*
 * Runs the signature file compressor against files built through the keyed file engine and checks
 * the exit code, the screen text and what is left on disk. The fixture builds a signature file and
 * returns a map of what it must hold. Runs inside the test process may get a wrapped file system
 * that counts, refuses, fails or kills operations, while two tests start the real binary. Checks
 * go through the plain `files`, so an injected fault does not disturb them. A test that compares
 * bytes has to save them before the run, because a successful run replaces the file.
 */
#include "compress/Compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LittleEndian.h"
#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileHeader.h"
#include "support/FaultFileSystems.h"
#include "support/KeyedTreeCheck.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"

namespace {

using Signatures = std::map<std::string, std::int32_t>;

// The screen checks put this in front of the text they expect. Its last newline makes the empty
// line that separates the version from whatever the run prints next.
const std::string kBanner =
    "Compress;  Program to compress the Varno 1.1x signature file\n"
    "           Version 1.01\n"
    "\n";

// Ten key bytes of any value, as the toss makes them.
std::string KeyOf(int n) {
  std::string key(10, '\0');
  // The product is unsigned and wraps at 32 bits, so a large n is no overflow error. `i % 4` picks
  // one of its four bytes, so bytes 4 to 7 repeat what bytes 0 to 3 get here before the first two
  // are overwritten below.
  for (int i = 0; i < 10; ++i) key[i] = static_cast<char>((n * 2654435761u) >> (i % 4 * 8));
  // Bytes 0 and 1 hold n with the high byte first, which makes keys distinct and sorted like n
  // from 0 to 65535. For n = 3000 (0x0BB8) they are 0x0B and 0xB8.
  key[0] = static_cast<char>(n >> 8);
  key[1] = static_cast<char>(n);
  return key;
}

// `files`, `console`, `clock` and `userBreak` come from the base fixture and are shared by the
// helpers and by the program run inside the test.
class CompressTest : public RunFixture {
 protected:
  // Writes a signature file through the engine: `keys` inserted in a shuffled
  // order, then every `removeEvery`-th of them removed again, which leaves
  // free records behind. Returns what is left.
  Signatures MakeSignatureFile(const std::string& name, int keys, int removeEvery = 0,
                               int keyLength = 12) {
    // The fixed seed repeats the same insertion order in each run of the tests, so the shape of
    // the tree, which some tests damage at chosen offsets, does not vary from run to run.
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
      // The model gets a freshly made key and value, not the variables handed to InsertKey, so it
      // cannot be affected by anything the engine does to them.
      model[KeyOf(n)] = 2454000 + n;
    }
    // Removal starts at n = 0, so the count removed is rounded up: 3000 keys with 3 lose 1000 and
    // keep 2000, and 3500 keys with 11 lose 319. With 0 nothing is removed.
    if (removeEvery > 0) {
      for (int n = 0; n < keys; n += removeEvery) {
        std::string key = KeyOf(n);
        std::int32_t value = 0;
        EXPECT_TRUE(RemoveKey(file, value, key));
        model.erase(KeyOf(n));
      }
    }
    // Closed before returning, since callers go on to read the raw bytes or to run the program on
    // the file.
    CloseKeyedFile(file);
    return model;
  }

  // Every key and value of the file in the order StepNext yields them.
  std::vector<std::pair<std::string, std::int32_t>> ReadSignatures(const std::string& name) {
    // A separate engine is set up for the read, so the result comes from the disk and not from
    // state kept by the engine that wrote the file. The key length is fixed at 12, so a file made
    // with another length cannot be read this way.
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(OpenKeyedFile(engine, file, name, 12, false)) << name;
    std::vector<std::pair<std::string, std::int32_t>> found;
    ResetPosition(file);
    std::int32_t value = 0;
    std::string key;
    while (StepNext(file, value, key)) found.emplace_back(key, value);
    CloseKeyedFile(file);
    return found;
  }

  // Decodes the header from the raw bytes without opening the file through the engine, so looking
  // at the free list cannot change it.
  KeyedFileHeader HeaderOf(const std::string& name) {
    std::string bytes = ReadFile(name);
    KeyedFileHeader header;
    EXPECT_TRUE(DecodeKeyedFileHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), header));
    return header;
  }

  // Returns the program's exit code. Only the run goes through `through`; console and user break
  // flag stay those of the fixture, so Screen() shows its output either way.
  int Compress(const std::vector<std::string>& arguments, FileSystem* through = nullptr) {
    Platform platform{through != nullptr ? *through : files, clock, console, userBreak};
    return RunCompress(platform, arguments);
  }

  // The run changed nothing: the old file as it was, no backup, no new file
  // unless `newLeft`.
  void ExpectOldFileUntouched(const std::string& oldBytes, bool newLeft) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(oldBytes == ReadFile("VN_Dups.Sig"));
    EXPECT_FALSE(FileThere("VN_Dups.Bak"));
    EXPECT_EQ(newLeft, FileThere("VN_Dups.New"));
  }
};

// A map iterates in key order, comparing bytes as unsigned, which is the order the tree walk has
// to yield. Comparing the two lists therefore finds wrong order and repeated keys as well as lost
// ones.
std::vector<std::pair<std::string, std::int32_t>> AsList(const Signatures& model) {
  return {model.begin(), model.end()};
}

TEST_F(CompressTest, RebuildKeepsEverySignatureAndDropsFreeRecords) {
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 3000, 3);
  ASSERT_GT(HeaderOf("VN_Dups.Sig").freeCount, 0) << "the fixture should leave free records";
  const std::string oldBytes = ReadFile("VN_Dups.Sig");

  // Wraps `files` for the run only, so the writes made by the fixture are not in the count.
  CountingFileSystem counting(files);
  EXPECT_EQ(0, Compress({}, &counting));

  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
  // Built bottom-up: pages three quarters full, written in one go.
  const KeyedTreeReport tree = CheckKeyedTree(files, Path("VN_Dups.Sig"), 12, false);
  ASSERT_EQ("", tree.fault);
  EXPECT_EQ("", FillFault(tree, 37));
  EXPECT_EQ(3, tree.height);
  // One header record plus the pages accounts for the whole file, so no free or unreachable record
  // is left.
  EXPECT_EQ(1 + tree.pages, tree.records);
  // The lock file, the new file's header twice and its 55 pages in one write.
  EXPECT_LE(counting.writes, 4);
  KeyedFileHeader header = HeaderOf("VN_Dups.Sig");
  EXPECT_EQ(0, header.freeCount);
  // -1 ends the free list, so as head it means the list is empty.
  EXPECT_EQ(-1, header.freeHead);
  EXPECT_EQ(1055, header.recordSize);
  EXPECT_LT(ReadFile("VN_Dups.Sig").size(), oldBytes.size());
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak"));
  EXPECT_FALSE(FileThere("VN_Dups.New"));
  EXPECT_FALSE(FileThere("VN_Dups.Sig-journal"));
  EXPECT_FALSE(FileThere("VN_Dups.New-journal"));

  // The counter is rewritten in place, once per signature, after an empty line.
  const std::string& screen = Screen();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  ASSERT_EQ(0u, screen.rfind(kBanner + "\n\rSignature:       1\rSignature:       2", 0)) << screen;
  // Each counter update begins with one carriage return and nothing else prints any, so their
  // number must equal the 2000 signatures.
  EXPECT_EQ(model.size(), static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '\r')));
  // The tail is 43 characters: 19 for the counter, with its number right-aligned in eight columns,
  // and 24 for the closing line with the newlines around it.
  EXPECT_EQ("\rSignature:    2000\n2000 signatures copied\n", screen.substr(screen.size() - 43));
}

TEST_F(CompressTest, FirstParameterDecidesAboutTheBackup) {
  // Only the first letter of the first parameter counts, in either case. An empty parameter keeps
  // the backup, and so does a B that comes second.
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
    // The console gathers output over all cases, and the banner is looked for at position 0, so
    // the text of the previous case has to go first.
    console.Clear();
    EXPECT_EQ(0, Compress(c.arguments)) << shown;
    EXPECT_EQ(c.backupKept, FileThere("VN_Dups.Bak")) << shown;
    EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig")) << shown;
    EXPECT_FALSE(FileThere("VN_Dups.New")) << shown;
    // Tests both directions: the notice must follow the banner when the backup is dropped and must
    // not when it is kept.
    EXPECT_EQ(!c.backupKept, Screen().find(kBanner + "Deleting Backups when finished\n") == 0)
        << shown;
    // A backup left here would still be there in the next case and spoil its check that B leaves
    // none.
    if (FileThere("VN_Dups.Bak")) {
      ASSERT_TRUE(files.DeleteFile("VN_Dups.Bak").ok());
    }
  }
}

TEST_F(CompressTest, SecondRunReplacesTheFirstBackup) {
  // The old backup is not a keyed file at all, so the run has to replace it without reading it as
  // one.
  WriteFile("VN_Dups.Bak", "stale backup of some earlier run");
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 200, 2);
  const std::string original = ReadFile("VN_Dups.Sig");

  ASSERT_EQ(0, Compress({}));
  EXPECT_EQ(original, ReadFile("VN_Dups.Bak"));
  const std::string firstResult = ReadFile("VN_Dups.Sig");

  // The input is now the result of the first run, so the backup must hold those bytes and no
  // longer the original ones.
  ASSERT_EQ(0, Compress({"x"}));
  EXPECT_EQ(firstResult, ReadFile("VN_Dups.Bak"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
}

TEST_F(CompressTest, NamesAreFoundWhateverTheirCase) {
  // The stale backup and the signature file both differ in case from the names the program uses.
  // The backup comes out under the program's spelling, while the signature file keeps its own.
  WriteFile("VN_DUPS.BAK", "stale");
  Signatures model = MakeSignatureFile("vn_dups.sig", 80, 3);
  const std::string oldBytes = ReadFile("vn_dups.sig");
  EXPECT_EQ(0, Compress({}));
  EXPECT_FALSE(FileThere("VN_DUPS.BAK"));
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak"));
  // Replaced in one step, the file keeps the name it has on disk.
  EXPECT_FALSE(FileThere("VN_Dups.Sig"));
  EXPECT_EQ(AsList(model), ReadSignatures("vn_dups.sig"));
}

TEST_F(CompressTest, EmptyDatabaseIsSwappedAsUsual) {
  // With no keys the insertion loop does not run, and the file is just its header.
  MakeSignatureFile("VN_Dups.Sig", 0);
  EXPECT_EQ(0, Compress({}));
  // No counter was shown, so there is no counter line to end and the count follows the empty line
  // directly.
  EXPECT_EQ(kBanner + "\n0 signatures copied\n", Screen());
  EXPECT_TRUE(ReadSignatures("VN_Dups.Sig").empty());
  // 1055 bytes is exactly one record, the header, with no page behind it.
  EXPECT_EQ(1055u, ReadFile("VN_Dups.Sig").size());
  EXPECT_TRUE(FileThere("VN_Dups.Bak"));
  EXPECT_FALSE(FileThere("VN_Dups.New"));
}

TEST_F(CompressTest, MissingSignatureFileCreatesNothing) {
  EXPECT_EQ(1, Compress({"B"}));
  // The notice about backups comes before the search for the file, so it is printed even though
  // nothing gets done. \x07 is the bell.
  EXPECT_EQ(kBanner + "Deleting Backups when finished\n\x07Signature file not in current directory\n",
            Screen());
  // The wildcard covers the new file, the backup and any journal at once, whatever their suffix.
  std::vector<DirEntry> found;
  ASSERT_TRUE(files.FindFiles(dir + "VN_Dups.*", found).ok());
  EXPECT_TRUE(found.empty());
}

TEST_F(CompressTest, FileOfAnotherKeyLengthStopsBeforeAnythingIsCreated) {
  // Made with 10-byte keys where the program expects 12, so the open itself must refuse the file.
  // A file with matching lengths would not reach this error.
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
  enum class Call { Open, Create, Replace };
  // `name` is compared with the path exactly as the program passes it, so a test gives the bare
  // file name without a directory.
  RefusingFileSystem(FileSystem& base, Call call, std::string name)
      : ForwardingFileSystem(base), call_(call), name_(std::move(name)) {}

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    if (call_ == Call::Open && path == name_) return IoFail(DosError::AccessDenied, path);
    return ForwardingFileSystem::OpenFile(path, mode, handle);
  }
  // The check is for a prefix, so a file whose name only begins with `name_` is refused too.
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    // A new keyed file is built under its name with a suffix.
    if (call_ == Call::Create && path.rfind(name_, 0) == 0) return IoFail(DosError::AccessDenied, path);
    return ForwardingFileSystem::CreateFile(path, handle);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    // Only the source name is looked at, so the test picks the replacement of the signature file
    // by naming VN_Dups.New, not the target.
    if (call_ == Call::Replace && from == name_) return IoFail(DosError::AccessDenied, from);
    return ForwardingFileSystem::ReplaceFile(from, to);
  }

 private:
  Call call_;
  std::string name_;
};

TEST_F(CompressTest, SignatureFileThatWillNotOpenIsLeftAlone) {
  MakeSignatureFile("VN_Dups.Sig", 30);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  // Refusal starts with the run; the fixture has already written the file through `files`.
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

// Damaged trees, as a disk or a hand may leave them: the copy walks the
// tree, so each would lose or garble signatures.
TEST_F(CompressTest, DamagedTreesAreReportedAndLeftAlone) {
  // Enough keys for a root with children, and 319 removals so that the free list is not empty. The
  // damage below needs both.
  MakeSignatureFile("VN_Dups.Sig", 3500, 11);
  const std::string good = ReadFile("VN_Dups.Sig");
  const auto* p = reinterpret_cast<const std::uint8_t*>(good.data());
  // The header keeps the head of the free list at byte 0 and the root's record number at byte 8,
  // both as little-endian 32-bit values. A record number times 1055 gives the byte offset of its
  // page.
  const std::int32_t root = GetInt32Le(p + 8);
  const std::size_t rootAt = static_cast<std::size_t>(root) * 1055;
  ASSERT_GE(p[rootAt], 1) << "the fixture should have a root with children";
  // In a page, byte 0 is the key count and bytes 1 to 4 are the leftmost child. The first entry
  // starts at byte 5, with its child at +4, its key length at +8 and its key at +9.
  const std::int32_t firstChild = GetInt32Le(p + rootAt + 1);
  const std::int32_t freeHead = GetInt32Le(p);
  ASSERT_GT(freeHead, 0);
  const std::size_t firstChildAt = static_cast<std::size_t>(firstChild) * 1055;
  auto put32 = [](std::string& bytes, std::size_t at, std::int32_t value) {
    PutInt32Le(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, value);
  };
  // Each case breaks one rule of the tree in a copy of the good bytes and names a piece of the
  // message expected for it. A shared child is made by writing the leftmost child over the first
  // entry's child. Ten 0xFF bytes sort above all keys here, whose first byte is at most 13, so the
  // first key ends up after the second. Record 1 << 20 (1048576) lies far past the end of the
  // file.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* fault;
  } kCases[] = {
      {"root count 0", [&](std::string& b) { b[rootAt] = 0; }, "pages and"},
      {"two parents share a child",
       [&](std::string& b) { put32(b, rootAt + 5 + 4, firstChild); }, "reached twice"},
      {"keys out of order",
       [&](std::string& b) { b.replace(firstChildAt + 5 + 9, 10, std::string(10, '\xFF')); },
       "out of order"},
      {"free list leading outside the file",
       [&](std::string& b) { put32(b, static_cast<std::size_t>(freeHead) * 1055, 1 << 20); }, "outside the file"},
      {"key length above the file's", [&](std::string& b) { b[firstChildAt + 5 + 8] = 13; }, "key length"},
  };
  for (const auto& c : kCases) {
    // A fresh copy for each case, so damage does not add up and the fault reported belongs to this
    // case.
    std::string bytes = good;
    c.damage(bytes);
    WriteFile("VN_Dups.Sig", bytes);
    console.Clear();
    // Run with B to show that not even a request to drop backups costs the old file when the tree
    // is damaged.
    EXPECT_EQ(kCompressDamaged, Compress({"B"})) << c.what;
    EXPECT_NE(std::string::npos, Screen().find("\x07Signature file is damaged (")) << c.what << Screen();
    EXPECT_NE(std::string::npos, Screen().find(c.fault)) << c.what << Screen();
    // Compared with the damaged bytes, not the good ones: the program must not repair or rewrite
    // anything, and no new file may remain.
    ExpectOldFileUntouched(bytes, false);
  }
}

// Fails every write to one file after the first `allowed` writes.
class FillingFileSystem : public ForwardingFileSystem {
 public:
  // With `allowed` 0 the first write already fails; with 2, two writes pass and the third fails.
  FillingFileSystem(FileSystem& base, std::string name, int allowed)
      : ForwardingFileSystem(base), name_(std::move(name)), allowed_(allowed) {}
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    // The name is tested first, so writes to other files do not use up the allowance. It goes on
    // falling below zero, which keeps later writes failing, and WriteBytes and WriteAt draw on the
    // same count.
    if (NameOf(handle) == name_ && allowed_-- <= 0) return IoFail(DosError::DiskFull, name_);
    return ForwardingFileSystem::WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (NameOf(handle) == name_ && allowed_-- <= 0) return IoFail(DosError::DiskFull, name_);
    return ForwardingFileSystem::WriteAt(handle, offset, bytes);
  }

 private:
  std::string name_;
  int allowed_;
};

TEST_F(CompressTest, DiskFullWhileCopyingKeepsTheOldFile) {
  MakeSignatureFile("VN_Dups.Sig", 2000);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  FillingFileSystem full(files, "VN_Dups.New", 0);
  EXPECT_EQ(101, Compress({"B"}, &full));
  EXPECT_NE(std::string::npos,
            Screen().find("\n\x07Unable to build the new signature file: Disk write error - "
                          "Disk full\n"));
  // `true` because the unfinished new file stays on disk, while the old file keeps its name and
  // bytes and no backup appears.
  ExpectOldFileUntouched(oldBytes, true);
}

TEST_F(CompressTest, RefusedReplaceLeavesBothCompleteFiles) {
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 500, 4);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  RefusingFileSystem refusing(files, RefusingFileSystem::Call::Replace, "VN_Dups.New");
  // The copy is complete by the time the replacement is refused, so the new file must be readable
  // with all signatures although the run reports failure.
  EXPECT_EQ(5, Compress({"B"}, &refusing));
  EXPECT_NE(std::string::npos,
            Screen().find("\x07Unable to rename VN_Dups.New to VN_Dups.Sig: File access denied\n"));
  EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Sig"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.New"));
}

// Fails change number `failAt` (writes, creates, deletes, renames, links,
// forcings) with an I/O error.
class FailingChangeFileSystem : public KillingFileSystem {
 public:
  // Calls are counted from 1, so `failAt` 0 matches none and the object serves as a plain counter
  // of changes.
  FailingChangeFileSystem(FileSystem& base, int failAt) : KillingFileSystem(base, 0), failAt_(failAt) {}
  IoResult WriteBytes(FileHandle h, std::span<const std::uint8_t> b) override {
    // A failing call is not passed on, so the change does not happen at all; the calls before and
    // after it go through as usual.
    return Fails() ? IoFail(DosError::DiskFull, NameOf(h)) : KillingFileSystem::WriteBytes(h, b);
  }
  IoResult WriteAt(FileHandle h, std::int64_t o, std::span<const std::uint8_t> b) override {
    return Fails() ? IoFail(DosError::DiskFull, NameOf(h)) : KillingFileSystem::WriteAt(h, o, b);
  }
  IoResult CreateFile(const std::string& p, FileHandle& h) override {
    return Fails() ? IoFail(DosError::AccessDenied, p) : KillingFileSystem::CreateFile(p, h);
  }
  IoResult DeleteFile(const std::string& p) override {
    return Fails() ? IoFail(DosError::AccessDenied, p) : KillingFileSystem::DeleteFile(p);
  }
  IoResult ReplaceFile(const std::string& f, const std::string& t) override {
    return Fails() ? IoFail(DosError::AccessDenied, f) : KillingFileSystem::ReplaceFile(f, t);
  }
  IoResult LinkFile(const std::string& e, const std::string& n) override {
    return Fails() ? IoFail(DosError::AccessDenied, e) : KillingFileSystem::LinkFile(e, n);
  }
  IoResult ForceWrittenFiles() override {
    return Fails() ? IoFail(DosError::DeviceWriteFault, "") : KillingFileSystem::ForceWrittenFiles();
  }
  IoResult ForceFile(FileHandle handle) override {
    return Fails() ? IoFail(DosError::DeviceWriteFault, "") : KillingFileSystem::ForceFile(handle);
  }
  int calls() const { return calls_; }

 private:
  // Counts each call whether it fails or not. Equality makes just one call fail, so the program's
  // handling of the error runs on a working disk.
  bool Fails() { return ++calls_ == failAt_; }
  int failAt_;
  int calls_ = 0;
};

// "VN_Dups.Sig" names a complete file holding every signature whatever
// step of the run is killed or fails, and the next run completes the job.
TEST_F(CompressTest, SignatureFileIsCompleteAtEveryStep) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"B"}}) {
    const Signatures model = MakeSignatureFile("VN_Dups.Sig", 300, 4);
    const std::string oldBytes = ReadFile("VN_Dups.Sig");
    int steps = 0;
    {
      // A first run without faults finds out how many changes there are, so the loop below covers
      // each of them even when the program's steps change.
      FailingChangeFileSystem counting(files, 0);
      ASSERT_EQ(0, Compress(arguments, &counting));
      steps = counting.calls();
    }
    // Guards against a wrapper that sees hardly any calls, with which the loop would pass without
    // testing much.
    ASSERT_GT(steps, 5);
    for (int n = 1; n <= steps; ++n) {
      for (bool kill : {true, false}) {
        const std::string what = std::string(kill ? "killed" : "failed") + " at step " + std::to_string(n) +
                                 (arguments.empty() ? "" : " with B");
        // Puts back the state before the run. The results of the deletions are ignored, since a
        // step that stopped early may not have created these files.
        WriteFile("VN_Dups.Sig", oldBytes);
        files.DeleteFile(Path("VN_Dups.New"));
        files.DeleteFile(Path("VN_Dups.Bak"));
        files.DeleteFile(Path("VN_Dups.New-journal"));
        if (kill) {
          // The kill arrives as an exception that ends the run at change n. It is caught here, so
          // the disk can be inspected as the killed process would have left it.
          KillingFileSystem killer(files, n);
          try {
            Compress(arguments, &killer);
          } catch (const ProcessKilled&) {
          }
        } else {
          // Some failures are met another way (a copy for a refused link).
          FailingChangeFileSystem failing(files, n);
          Compress(arguments, &failing);
        }
        // ASSERT, because the follow-up run below means nothing once signatures are lost.
        ASSERT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig")) << what;
        // A backup need not exist yet at this step, but if it does it must be the whole old file.
        if (FileThere("VN_Dups.Bak")) {
          EXPECT_EQ(oldBytes, ReadFile("VN_Dups.Bak")) << what;
        }
        // Runs on the plain file system over whatever the broken run left behind, and must finish
        // as if nothing had happened, with the backup there only when B was not given.
        EXPECT_EQ(0, Compress(arguments)) << what;
        EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig")) << what;
        EXPECT_EQ(arguments.empty(), FileThere("VN_Dups.Bak")) << what;
        // Stops at the first bad step; the remaining ones would mostly repeat the same failure.
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(CompressTest, SwapInterruptedByAnEarlierBuildIsCompletedAtStart) {
  // Built directly under the new file's name, which gives a complete and properly closed file with
  // no signature file beside it.
  const Signatures model = MakeSignatureFile("VN_Dups.New", 200);
  const std::string complete = ReadFile("VN_Dups.New");
  // Only a complete new file with a backup and no journal is put in place. Each other case lacks
  // one of these: the file itself, the backup, its last 100 bytes, or the clean close that a
  // journal beside it denies.
  const struct {
    const char* what;
    std::string fresh;       // "VN_Dups.New", empty: none
    bool journalBeside;
    bool backup;
    bool restored;
  } kCases[] = {
      {"new file and backup", complete, false, true, true},
      {"backup alone: a sysop's reset", "", false, true, false},
      {"new file without backup", complete, false, false, false},
      {"new file cut short", complete.substr(0, complete.size() - 100), false, true, false},
      {"new file never closed", complete, true, true, false},
  };
  for (const auto& c : kCases) {
    // The signature file has to be missing in each case, also after the first one, which restores
    // it.
    files.DeleteFile(Path("VN_Dups.Sig"));
    files.DeleteFile(Path("VN_Dups.New"));
    files.DeleteFile(Path("VN_Dups.New-journal"));
    files.DeleteFile(Path("VN_Dups.Bak"));
    if (!c.fresh.empty()) WriteFile("VN_Dups.New", c.fresh);
    if (c.journalBeside) WriteFile("VN_Dups.New-journal", "x");
    if (c.backup) WriteFile("VN_Dups.Bak", "old backup");
    console.Clear();
    const int code = Compress({});
    if (c.restored) {
      // The restored file is then compressed in the same run, so the code is that of a normal
      // success.
      EXPECT_EQ(0, code) << c.what;
      EXPECT_NE(std::string::npos, Screen().find("VN_Dups.New put in place of the missing VN_Dups.Sig")) << c.what;
      EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig")) << c.what;
    } else {
      EXPECT_EQ(kCompressNoSignatureFile, code) << c.what;
      EXPECT_FALSE(FileThere("VN_Dups.Sig")) << c.what;
      // A refused restore must leave the backup as it was, neither deleted nor moved into place.
      EXPECT_EQ(c.backup, FileThere("VN_Dups.Bak")) << c.what;
      if (c.backup) {
        EXPECT_EQ("old backup", ReadFile("VN_Dups.Bak")) << c.what;
      }
    }
  }
}

TEST_F(CompressTest, UserBreakStopsTheCopy) {
  MakeSignatureFile("VN_Dups.Sig", 100);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  // Set before the run starts, so the copy stops before the first counter update and the screen
  // shows no \r. The unfinished new file remains.
  userBreak.requested = true;
  EXPECT_EQ(255, Compress({}));
  EXPECT_EQ(kBanner + "\n\n\x07--->> User Abort <<---\n", Screen());
  ExpectOldFileUntouched(oldBytes, true);
}

TEST_F(CompressTest, ProgramTakesItsParametersFromTheCommandLine) {
  // This run comes first, while the directory still has no signature file.
  ProcessResult missing = RunProgram(COMPRESS_BINARY, {}, dir);
  EXPECT_EQ(1, missing.exitCode);
  // Standard output is a pipe here: no bell.
  EXPECT_EQ(kBanner + "Signature file not in current directory\n", missing.output);

  // 24 of the 120 keys are removed, so 96 remain and the last line must say so.
  Signatures model = MakeSignatureFile("VN_Dups.Sig", 120, 5);
  ProcessResult done = RunProgram(COMPRESS_BINARY, {"backup"}, dir);
  EXPECT_EQ(0, done.exitCode) << done.output;
  EXPECT_FALSE(FileThere("VN_Dups.Bak"));
  EXPECT_EQ(AsList(model), ReadSignatures("VN_Dups.Sig"));
  // No counter in a pipe, and the count as the last line.
  EXPECT_EQ(kBanner + "Deleting Backups when finished\n\n" + std::to_string(AsList(model).size()) +
                " signatures copied\n",
            done.output);
}

}  // namespace

TEST_F(CompressTest, HelpVersionAndUnknownOptionsTouchNothing) {
  MakeSignatureFile("VN_Dups.Sig", 50, 3);
  const std::string oldBytes = ReadFile("VN_Dups.Sig");
  // Options are recognised after a B as well, and then nothing is compressed. Help and version go
  // to standard output with code 0, an unknown option to standard error with code 2.
  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* out;  // start of standard output
    const char* err;  // the whole of standard error
  } kCases[] = {
      {{"--help"}, 0, "Usage: compress [B]\n\nRebuilds the signature file", ""},
      {{"B", "-h"}, 0, "Usage: compress [B]\n\nRebuilds the signature file", ""},
      {{"--version"}, 0, "compress 1.01\n", ""},
      {{"B", "-b"}, 2, "", "compress: unknown option -b (compress --help shows the usage)\n"},
  };
  for (const auto& c : kCases) {
    const std::string line = c.arguments.back();
    ProcessResult run = RunProgram(COMPRESS_BINARY, c.arguments, dir);
    EXPECT_EQ(c.code, run.exitCode) << line;
    // Compares only the start of the output, so the help text may grow, whereas standard error
    // must match in full.
    EXPECT_EQ(0u, run.output.find(c.out)) << line << "\n" << run.output;
    EXPECT_EQ(c.err, run.errors) << line;
    if (c.code == 0 && c.arguments.back() != "--version") {
      // The help tells what B does and what the exit codes mean, not the usage line alone.
      EXPECT_NE(std::string::npos, run.output.find("VN_Dups.Bak")) << run.output;
      EXPECT_NE(std::string::npos, run.output.find("Exit codes:")) << run.output;
    }
    ExpectOldFileUntouched(oldBytes, false);
    // Not even the lock file may appear, so the options have to be dealt with before the program
    // takes it.
    EXPECT_FALSE(FileThere("varno.lck")) << line;
  }
}
