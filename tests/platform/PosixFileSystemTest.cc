/*
 * Runs PosixFileSystem on real files in a temporary directory and compares what it reports with
 * what is on disk. The first tests cover names: lookups that ignore case, spellings kept on disk,
 * and DOS error numbers for failures. The later ones cover data: positioned access, views,
 * writable mappings and forcing to disk. Some of these run twice, directly and through a
 * forwarding wrapper that counts or fails calls, because the wrapped path works by plain reads and
 * writes where the direct one maps the file. The last test forks a child and kills it to see that
 * its stored bytes stay.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

// Changes ASCII letters only, whatever the locale, so other bytes in the temporary path stay as
// they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class PosixFileSystemTest : public TempDirectoryTest {
 protected:
  // The names on disk in dir + sub, sorted.
  std::vector<std::string> Listing(const std::string& sub = "") const {
    // Reads the directory with the standard library and not through `files`, so a wrong idea of
    // the names inside the class under test cannot hide itself.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir + sub)) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted. The order is by byte, which puts
    // capitals first: B.PKT stands before a.pkt in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Found(const std::string& pattern) {
    std::vector<DirEntry> found;
    EXPECT_TRUE(files.FindFiles(pattern, found).ok()) << pattern;
    std::vector<std::string> names;
    for (const DirEntry& e : found) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  // gtest builds a new fixture for each test, so no open handle or remembered name passes from one
  // test to another.
  PosixFileSystem files;
};

}  // namespace

TEST_F(PosixFileSystemTest, ExistingFilesAreFoundWhateverTheCaseOfEachComponent) {
  Write("mail/Note.Txt", "hello");
  // The whole path upper-cased, the temporary directory's components included.
  std::string shouted = Upper(dir) + "MAIL/NOTE.TXT";
  FileHandle handle = kNoFile;
  ASSERT_TRUE(files.OpenFile(shouted, OpenMode::Read, handle).ok()) << shouted;
  std::uint8_t buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(files.ReadBytes(handle, buffer, got).ok());
  EXPECT_EQ("hello", std::string(buffer, buffer + got));
  EXPECT_TRUE(files.CloseFile(handle).ok());

  // An existing directory is matched whatever its case, so Mail/ means mail/ and no second
  // directory appears, while the new last component is stored as spelled.
  ASSERT_TRUE(files.RenameFile(Upper(dir) + "MAIL/note.txt", Upper(dir) + "Mail/Moved.Txt").ok());
  EXPECT_EQ((std::vector<std::string>{"Moved.Txt"}), Listing("mail"));
  ASSERT_TRUE(files.DeleteFile(dir + "MAIL/MOVED.TXT").ok());
  EXPECT_TRUE(Listing("mail").empty());
}

TEST_F(PosixFileSystemTest, NewFilesKeepTheGivenNameAndExistingOnesAreReused) {
  Write("out/old.pkt", "old contents");
  FileHandle handle = kNoFile;
  ASSERT_TRUE(files.CreateFile(dir + "OUT/New.Pkt", handle).ok());
  files.CloseFile(handle);
  // OLD.PKT must land on old.pkt: a second file beside it would show in the listing below.
  ASSERT_TRUE(files.CreateFile(dir + "out/OLD.PKT", handle).ok());
  files.CloseFile(handle);
  EXPECT_EQ((std::vector<std::string>{"New.Pkt", "old.pkt"}), Listing("out"));
  EXPECT_EQ("", Read("out/old.pkt"));  // created over, truncated
}

TEST_F(PosixFileSystemTest, DeletingTakesOnlyTheNamedFileAndNeverADirectory) {
  Write("keep/target.txt", "kept");
  std::filesystem::create_directory(dir + "sub");
  std::filesystem::create_symlink(dir + "keep/target.txt", dir + "link.txt");
  Write("Mixed.Txt", "x");
  // A missing file and a missing directory on the way to it are told apart, as DOS does.
  const struct {
    const char* name;
    DosError error;
  } kCases[] = {
      {"sub", DosError::AccessDenied},
      {"link.txt", DosError::None},  // the link, not what it points to
      {"MIXED.TXT", DosError::None},
      {"missing.txt", DosError::FileNotFound},
      {"nodir/missing.txt", DosError::PathNotFound},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.error, files.DeleteFile(dir + c.name).error) << c.name;
  EXPECT_EQ((std::vector<std::string>{"keep", "sub"}), Listing());
  EXPECT_EQ("kept", Read("keep/target.txt"));
}

TEST_F(PosixFileSystemTest, WildcardSearchesIgnoreCase) {
  for (const char* name : {"a.pkt", "B.PKT", "Z_0V8005.002", "NODE.mo1", "node.MO", "x.txt", "noext"}) {
    Write(std::string("in/") + name, "x");
  }
  // DOS rules, not shell rules: *.* also takes noext, which has no dot, and the ? in *.MO? may
  // match nothing, so node.MO is found. A pattern without a match gives an empty list and still
  // succeeds, since Found expects ok.
  const struct { const char* pattern; std::vector<std::string> names; } kCases[] = {
      {"*.Pkt", {"B.PKT", "a.pkt"}},
      {"?_*.*", {"Z_0V8005.002"}},
      {"*.MO?", {"NODE.mo1", "node.MO"}},
      {"*.*", {"B.PKT", "NODE.mo1", "Z_0V8005.002", "a.pkt", "node.MO", "noext", "x.txt"}},
      {"X.TXT", {"x.txt"}},
      {"*.REQ", {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.names, Found(dir + "IN/" + c.pattern)) << c.pattern;
  }
}

TEST_F(PosixFileSystemTest, RenameNeverReplacesAnExistingFile) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  // Both spellings name the same existing file, so both must be refused, and neither file may lose
  // its contents.
  for (const char* target : {"b.txt", "B.TXT"}) {
    IoResult r = files.RenameFile(dir + "a.txt", dir + target);
    EXPECT_EQ(DosError::AccessDenied, r.error) << target;
  }
  EXPECT_EQ("A", Read("a.txt"));
  EXPECT_EQ("B", Read("b.txt"));
  // Its own name in another case is no replacement: only the case changes.
  EXPECT_TRUE(files.RenameFile(dir + "a.txt", dir + "A.TXT").ok());
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "b.txt"}), Listing());
  EXPECT_EQ("A", Read("A.TXT"));
}

TEST_F(PosixFileSystemTest, FreeSpaceOfAPathNotYetThereIsItsNearestDirectory) {
  std::uint64_t bytes = 0;
  ASSERT_TRUE(files.FreeSpace(dir + "not/yet/there.pkt", bytes).ok());
  struct statvfs vfs;
  ASSERT_EQ(0, ::statvfs(dir.c_str(), &vfs));
  // f_bavail counts the blocks open to ordinary users in units of f_frsize, so both are needed to
  // get bytes.
  std::uint64_t expected = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Other processes write meanwhile; the counts only have to agree closely.
  std::uint64_t slack = std::uint64_t{64} << 20;
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, expected + slack);
  EXPECT_GE(bytes + slack, expected);
}

TEST_F(PosixFileSystemTest, OpenFailuresCarryDosErrorNumbers) {
  Write("plain.txt", "x");
  FileHandle handle = kNoFile;
  // Code 2 stands for a missing file, 3 for a missing directory on the way. A plain file used as a
  // directory, as in plain.txt/missing.txt, gives 3 as well.
  IoResult r = files.OpenFile(dir + "missing.txt", OpenMode::Read, handle);
  EXPECT_EQ(2, r.code());
  // A failed open leaves the handle at kNoFile, so a caller can't mistake it for an open file.
  EXPECT_EQ(kNoFile, handle);
  EXPECT_EQ(3, files.OpenFile(dir + "nodir/missing.txt", OpenMode::Read, handle).code());
  EXPECT_EQ(3, files.OpenFile(dir + "plain.txt/missing.txt", OpenMode::Read, handle).code());
  EXPECT_EQ(3, files.CreateFile(dir + "nodir/new.txt", handle).code());
  std::vector<DirEntry> found;
  EXPECT_EQ(3, files.FindFiles(dir + "nodir/*.*", found).code());
}

TEST_F(PosixFileSystemTest, NewFilesAreCreatedOnlyWhereNoNameOfAnyCaseExists) {
  Write("0001.MSG", "old");
  FileHandle h = kNoFile;
  // A name differing only in case counts as taken. The refusal must come before any truncation,
  // hence the look at the old contents.
  EXPECT_EQ(files.CreateNewFile(dir + "0001.msg", h).error, DosError::FileExists);
  EXPECT_EQ(h, kNoFile);
  EXPECT_EQ(Read("0001.MSG"), "old");
  ASSERT_TRUE(files.CreateNewFile(dir + "0002.MSG", h).ok());
  files.CloseFile(h);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"0001.MSG", "0002.MSG"}));
}

TEST_F(PosixFileSystemTest, ReplaceTakesTheOldNameInOneStepAndLinkNeverReplaces) {
  Write("VN_Dups.Sig", "old");
  Write("VN_Dups.New", "new");
  // The link gives the old file a second name. Replacing VN_Dups.Sig then moves that name to the
  // new file, and the old contents live on under VN_Dups.Bak, which is what the two reads at the
  // end compare.
  ASSERT_TRUE(files.LinkFile(dir + "vn_dups.sig", dir + "VN_Dups.Bak").ok());
  EXPECT_EQ(files.LinkFile(dir + "VN_Dups.New", dir + "vn_dups.bak").error, DosError::FileExists);
  // The existing target keeps its spelling on disk: no second name appears.
  ASSERT_TRUE(files.ReplaceFile(dir + "VN_Dups.New", dir + "VN_DUPS.SIG").ok());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"VN_Dups.Bak", "VN_Dups.Sig"}));
  EXPECT_EQ(Read("VN_Dups.Sig"), "new");
  EXPECT_EQ(Read("VN_Dups.Bak"), "old");
  EXPECT_EQ(files.ReplaceFile(dir + "missing", dir + "VN_Dups.Sig").error, DosError::FileNotFound);
}

TEST_F(PosixFileSystemTest, OnlyPlainFilesAreRegularInASearch) {
  Write("a.pkt", "x");
  std::filesystem::create_directory(dir + "b.pkt");
  std::filesystem::create_symlink(dir + "a.pkt", dir + "c.pkt");
  std::vector<DirEntry> found;
  ASSERT_TRUE(files.FindFiles(dir + "*.pkt", found).ok());
  // Sorted by name, so that indexes 0, 1 and 2 are the file, the directory and the link. The link
  // is not followed: it is not regular although it points to a regular file.
  std::sort(found.begin(), found.end(), [](const DirEntry& l, const DirEntry& r) { return l.name < r.name; });
  ASSERT_EQ(found.size(), 3u);
  EXPECT_TRUE(found[0].isRegular);
  EXPECT_FALSE(found[1].isRegular);
  EXPECT_FALSE(found[2].isRegular);
}

TEST_F(PosixFileSystemTest, PositionedCallsLeaveThePositionAndSearchesTellFilesApart) {
  FileHandle f = kNoFile;
  ASSERT_TRUE(files.CreateFile(dir + "p.dat", f).ok());
  const std::string text = "0123456789";
  // A view into `text`, which must outlive it; the parts written below are cut from it without
  // copying.
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_TRUE(files.WriteBytes(f, bytes.first(4)).ok());
  // Writes 8 and 9 ahead of time and leaves a gap at 4 to 7, which the next plain write fills only
  // if this call did not move the position.
  ASSERT_TRUE(files.WriteAt(f, 8, bytes.subspan(8)).ok());
  ASSERT_TRUE(files.WriteBytes(f, bytes.subspan(4, 4)).ok());  // goes on at 4, not at 10
  std::uint8_t back[16] = {};
  std::size_t got = 0;
  // Asks for 16 bytes from offset 2 of a 10-byte file. The read stops at the end with got = 8, and
  // that is no error.
  ASSERT_TRUE(files.ReadAt(f, 2, back, got).ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), got), "23456789");
  ASSERT_TRUE(files.ForceFile(f).ok());
  ASSERT_TRUE(files.ForceDirectory(dir).ok());
  ASSERT_TRUE(files.CloseFile(f).ok());
  // The file is closed by now, so this call has to succeed without an open handle from the caller.
  ASSERT_TRUE(files.ForceWrittenFiles().ok());
  EXPECT_FALSE(files.ForceDirectory(dir + "missing").ok());

  Write("q.dat", "x");
  std::vector<DirEntry> found;
  ASSERT_TRUE(files.FindFiles(dir + "?.DAT", found).ok());
  ASSERT_EQ(found.size(), 2u);
  // Device and inode together tell one file from another, so two files in one directory must share
  // the first and differ in the second.
  EXPECT_NE(found[0].inode, 0u);
  EXPECT_NE(found[0].inode, found[1].inode);
  EXPECT_EQ(found[0].device, found[1].device);
}

namespace {

// Reads fail from the `failAt`-th on; the rest goes to the real file system.
class FailingReadFileSystem : public ForwardingFileSystem {
 public:
  FailingReadFileSystem(FileSystem& base, int failAt) : ForwardingFileSystem(base), failAt_(failAt) {}
  IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) override {
    // The count rises before the test, so failAt = 3 lets two reads through and fails the third.
    // It is not reset between uses of the same object.
    if (++reads_ >= failAt_) return IoFail(DosError::DeviceReadFault, NameOf(handle));
    return base_.ReadAt(handle, offset, buffer, got);
  }

 private:
  int failAt_;
  int reads_ = 0;
};

TEST_F(PosixFileSystemTest, ViewsHoldTheFileWholeMappedOrRead) {
  // Past one read chunk, so that the read path takes several.
  std::string content(3 << 20, '\0');
  // i * 7 repeats every 256 bytes, so the added i / 4096 shifts each page by one: offset 0 holds 0
  // and offset 4096 holds 1. A neighbouring page put in the wrong place would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  Write("whole.dat", content);
  FileHandle f = kNoFile;
  ASSERT_TRUE(files.OpenFile(dir + "whole.dat", OpenMode::Read, f).ok());
  // Failing only on the third read means that part of the file has already arrived, and the caller
  // must still get no view.
  FailingReadFileSystem readsFail(files, 3);
  FailingReadFileSystem readsWork(files, 1000);
  const struct {
    const char* what;
    FileSystem* through;
    std::size_t length;
    DosError error;
  } kCases[] = {
      {"mapped", &files, content.size(), DosError::None},
      {"mapped, a prefix", &files, 5000, DosError::None},
      {"mapped, empty", &files, 0, DosError::None},
      {"mapped, past the end", &files, content.size() + 1, DosError::ReadPastEnd},
      {"read", &readsWork, content.size(), DosError::None},
      {"read, past the end", &readsWork, content.size() + 1, DosError::ReadPastEnd},
      {"read, failing", &readsFail, content.size(), DosError::DeviceReadFault},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<FileView> view;
    const IoResult r = c.through->ViewFile(f, c.length, view);
    EXPECT_EQ(c.error, r.error) << c.what;
    if (r.ok()) {
      ASSERT_NE(view, nullptr) << c.what;
      const auto bytes = view->Bytes();
      // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of content.
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
                  content.substr(0, c.length))
          << c.what;
    } else {
      EXPECT_EQ(view, nullptr) << c.what;
    }
  }
  // A hint and no more: the file is as it was, and forcing still works.
  files.StartWriteBack(f, 0, 4096);
  ASSERT_TRUE(files.CloseFile(f).ok());
  EXPECT_TRUE(Read("whole.dat") == content);
}

// Counts the positioned writes that reach the real file system.
class CountingWrites : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Only WriteAt is counted; plain WriteBytes calls go by unseen.
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    ++writes;
    return base_.WriteAt(handle, offset, bytes);
  }
  int writes = 0;
};

// Views the text without copying it. A temporary made from a literal lives to the end of the full
// expression, so Bytes("abc") is good as a call argument but must not be kept in a variable.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A store is in the file at once, mapped with no write or through one
// positioned write; nothing lands outside the range.
TEST_F(PosixFileSystemTest, WritableMappingsStoreInPlace) {
  CountingWrites forwarded(files);
  const struct {
    const char* what;
    FileSystem* through;
    int writes;
  } kCases[] = {{"mapped", &files, 0}, {"written", &forwarded, 1}};
  for (const auto& c : kCases) {
    Write("record.dat", "0123456789");
    FileHandle f = kNoFile;
    ASSERT_TRUE(files.OpenFile(dir + "record.dat", OpenMode::ReadWrite, f).ok());
    std::unique_ptr<FileMapping> mapping;
    // The file has 10 bytes: mapping 11 is refused, since a mapping does not make the file longer.
    EXPECT_EQ(DosError::ReadPastEnd, c.through->MapForWriting(f, 11, mapping).error) << c.what;
    ASSERT_TRUE(c.through->MapForWriting(f, 8, mapping).ok()) << c.what;
    // Cleared after the mapping is made, so that only what the stores cause is counted.
    forwarded.writes = 0;
    ASSERT_TRUE(mapping->Store(3, Bytes("abc")).ok()) << c.what;
    EXPECT_EQ("012abc6789", Read("record.dat")) << c.what;
    // Bytes 6 to 8 of a mapping that covers 0 to 7. The file itself reaches that far, but the
    // mapping is the limit, and the store is refused whole: not even bytes 6 and 7 change.
    EXPECT_EQ(DosError::InvalidAccessCode, mapping->Store(6, Bytes("xyz")).error) << c.what;
    EXPECT_EQ("012abc6789", Read("record.dat")) << c.what;
    EXPECT_EQ(c.writes, forwarded.writes) << c.what;
    mapping.reset();
    ASSERT_TRUE(files.CloseFile(f).ok());
  }
}

// The forcing threads are made on demand and kept, never one per forcing
// or per batch. A file
// whose forcing began early is waited for, not forced again, and forced
// again when written since; one closed meanwhile stays open for its
// forcing alone: the handles that come after it are never touched.
TEST_F(PosixFileSystemTest, ForcingThreadsLastAndEarlyForcingsAreWaitedFor) {
  // Several rounds, so that threads kept from one round meet the files of the next.
  for (int round = 0; round < 3; ++round) {
    std::vector<FileHandle> open;
    for (int i = 0; i < 40; ++i) {
      // The round is part of the name because CreateNewFile refuses a name that exists.
      const std::string name = dir + std::to_string(round) + "-" + std::to_string(i) + ".dat";
      FileHandle f = kNoFile;
      ASSERT_TRUE(files.CreateNewFile(name, f).ok());
      ASSERT_TRUE(files.WriteBytes(f, Bytes("first|")).ok());
      files.StartForcing(std::span(&f, 1));
      // The remainders by 3 and 2 mix four cases: file 6 is written again and closed, 9 written
      // again and left open, 5 only left open, 4 only closed. The reads at the end look at one
      // file of each.
      if (i % 3 == 0) {
        ASSERT_TRUE(files.WriteBytes(f, Bytes("second|")).ok());
      }
      if (i % 2 == 0) {
        // Closed while its forcing may still run. The system can give the freed descriptor to the
        // next file, so a late close by number would hit that one; the writes after ForceTogether
        // would then fail.
        ASSERT_TRUE(files.CloseFile(f).ok());
      } else {
        open.push_back(f);
      }
    }
    std::vector<std::string> directories{dir};
    ASSERT_TRUE(files.ForceTogether(open, directories).ok());
    for (FileHandle f : open) {
      ASSERT_TRUE(files.WriteBytes(f, Bytes("third")).ok()) << "a handle closed under its user";
      ASSERT_TRUE(files.CloseFile(f).ok());
    }
  }
  EXPECT_GT(files.ForcingThreads(), 0u);
  // 120 files were forced early, so a thread for each would show up here unless the limit held.
  EXPECT_LE(files.ForcingThreads(), ForcingPool::kMostThreads);
  EXPECT_EQ("first|second|", Read("2-6.dat"));
  EXPECT_EQ("first|second|third", Read("2-9.dat"));
  EXPECT_EQ("first|third", Read("2-5.dat"));
  EXPECT_EQ("first|", Read("2-4.dat"));
}

// What a process stores through a mapping outlives a kill -9.
TEST_F(PosixFileSystemTest, AMappedStoreSurvivesAKill) {
  Write("record.dat", std::string(16, '.'));
  // The child must end by a signal and not return into gtest, or the remaining tests would run
  // twice.
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // Built after the fork, so the child works with state of its own and not with a copy of the
    // parent's.
    PosixFileSystem own;
    FileHandle f = kNoFile;
    std::unique_ptr<FileMapping> mapping;
    // No assertion here, as its result would die with the child. If a step fails, the file keeps
    // its dots and the parent's comparison reports it.
    if (own.OpenFile(dir + "record.dat", OpenMode::ReadWrite, f).ok() && own.MapForWriting(f, 16, mapping).ok()) {
      // Nothing is closed, unmapped or forced between the store and the kill, and SIGKILL runs no
      // destructors, so the bytes can only have got there by the store itself.
      mapping->Store(0, Bytes("stored"));
    }
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  // Waiting first makes sure the child is done before the file is read; the status then shows that
  // it died by the signal and didn't exit on its own.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ("stored" + std::string(10, '.'), Read("record.dat"));
}

}  // namespace
