#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
#include "foundation/TextFiles.h"
#include "platform/PosixFileSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

class FileIoTest : public TempDirectoryTest {
 protected:

  template <typename F>
  static int TerminationOf(F&& f) {
    try {
      f();
    } catch (const RunTermination& termination) {
      return termination.code;
    }
    return 0;
  }

  PosixFileSystem files;
};

// Reports whatever sizes and free space a test sets, and can refuse renames
// or writes, as a full or foreign disk would.
class ScriptedFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  IoResult RenameFile(const std::string& from, const std::string& to) override {
    if (refuseRename) return IoFail(static_cast<DosError>(17), from);
    return ForwardingFileSystem::RenameFile(from, to);
  }
  IoResult FileSize(FileHandle handle, std::int64_t& size) override {
    IoResult r = ForwardingFileSystem::FileSize(handle, size);
    if (reportedSize >= 0) size = reportedSize;
    return r;
  }
  IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override {
    IoResult r = ForwardingFileSystem::FreeSpace(path, bytes);
    if (reportedFree != UINT64_MAX) bytes = reportedFree;
    return r;
  }
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (failWrites) return IoFail(DosError::DiskFull, NameOf(handle));
    return ForwardingFileSystem::WriteBytes(handle, bytes);
  }

  bool refuseRename = false;
  bool failWrites = false;
  std::int64_t reportedSize = -1;
  std::uint64_t reportedFree = UINT64_MAX;
};

std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return s;
}

}  // namespace

TEST_F(FileIoTest, FileExistsMatchesPatternsWhateverTheCase) {
  Write("out/readme.txt", "x");
  EXPECT_FALSE(FileExists(files, dir + "out/?_*.*"));
  Write("out/z_0v8005.002", "x");
  EXPECT_TRUE(FileExists(files, dir + "out/?_*.*"));
  EXPECT_TRUE(FileExists(files, dir + "OUT/Z_0V8005.002"));
  EXPECT_TRUE(FileExists(files, dir + "*.*"));  // a directory is an entry too
  EXPECT_FALSE(FileExists(files, dir + "out/*.PKT"));
  EXPECT_FALSE(FileExists(files, dir + "missing/*.*"));
}

TEST_F(FileIoTest, DirectoryFoundWhateverItsCaseButNotAFile) {
  Write("mail/1.MSG", "x");
  struct Case {
    std::string directory;
    bool found;
  } cases[] = {
      {dir + "mail/", true}, {dir + "mail", true},        {dir + "MAIL/", true},
      {dir + "mail/1.MSG/", false}, {dir + "none/", false}, {dir + "none/mail/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, DirectoryFound(files, c.directory)) << c.directory;
}

TEST_F(FileIoTest, DeleteFileRemovesOrEndsTheRun) {
  Write("Old.Pkt", "x");
  DeleteFile(files, dir + "OLD.PKT");
  EXPECT_FALSE(There("Old.Pkt"));
  EXPECT_EQ(2, TerminationOf([&] { DeleteFile(files, dir + "OLD.PKT"); }));
  EXPECT_EQ(3, TerminationOf([&] { DeleteFile(files, dir + "nodir/OLD.PKT"); }));
}

TEST_F(FileIoTest, CopyFileContentsFromCurrentPositionAcrossBuffers) {
  std::string content = Pattern(200000);
  Write("big", content);
  FileHandle in = kNoFile, out = kNoFile;
  ASSERT_TRUE(files.OpenFile(dir + "big", OpenMode::Read, in).ok());
  ASSERT_TRUE(files.Seek(in, 3).ok());
  ASSERT_TRUE(files.CreateFile(dir + "copy", out).ok());
  CopyFileContents(files, in, out);
  files.CloseFile(in);
  files.CloseFile(out);
  EXPECT_TRUE(Read("copy") == content.substr(3));
}

TEST_F(FileIoTest, CopyBytesStopsAtTheCountOrAtTheSourcesEnd) {
  std::string content = Pattern(150000);
  Write("big", content);
  // A count across buffers, one inside the first, and one past the end.
  const struct { std::int64_t count; std::size_t expected; } kCases[] = {
      {70000, 70000}, {10, 10}, {0, 0}, {300000, 149995}};
  for (const auto& c : kCases) {
    FileHandle in = kNoFile, out = kNoFile;
    ASSERT_TRUE(files.OpenFile(dir + "big", OpenMode::Read, in).ok());
    ASSERT_TRUE(files.Seek(in, 5).ok());
    ASSERT_TRUE(files.CreateFile(dir + "part", out).ok());
    std::int64_t copied = -1;
    EXPECT_TRUE(CopyBytes(files, in, out, c.count, &copied).ok());
    files.CloseFile(in);
    files.CloseFile(out);
    EXPECT_EQ(static_cast<std::int64_t>(c.expected), copied) << c.count;
    EXPECT_TRUE(Read("part") == content.substr(5, c.expected)) << c.count;
  }
}

TEST(DirectoryText, DirectoryOfBuildsPathsAndDirectoryToOpenNeverEmpty) {
  const struct { const char* path; const char* directory; const char* toOpen; const char* name; } kCases[] = {
      {"/fido/out/a.pkt", "/fido/out/", "/fido/out/", "a.pkt"},
      {"out/", "out/", "out/", ""},
      {"a.pkt", "", ".", "a.pkt"},
      {"/a.pkt", "/", "/", "a.pkt"},
      {"", "", ".", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.directory, DirectoryOf(c.path)) << '"' << c.path << '"';
    EXPECT_EQ(c.toOpen, DirectoryToOpen(c.path)) << '"' << c.path << '"';
    EXPECT_EQ(c.name, NameOf(c.path)) << '"' << c.path << '"';
  }
}

TEST_F(FileIoTest, CopyFileContentsWriteErrorIsFatal) {
  Write("src", "data");
  ScriptedFileSystem faulty(files);
  faulty.failWrites = true;
  FileHandle in = kNoFile, out = kNoFile;
  ASSERT_TRUE(files.OpenFile(dir + "src", OpenMode::Read, in).ok());
  ASSERT_TRUE(files.CreateFile(dir + "dst", out).ok());
  EXPECT_EQ(101, TerminationOf([&] { CopyFileContents(faulty, in, out); }));
  files.CloseFile(in);
  files.CloseFile(out);
}

TEST_F(FileIoTest, MoveFileRenamesWithinADirectory) {
  Write("in/a.pkt", "packet");
  MoveFile(files, dir + "IN/A.PKT", dir + "in/B.PKT");
  EXPECT_FALSE(There("in/a.pkt"));
  EXPECT_EQ("packet", Read("in/B.PKT"));
}

TEST_F(FileIoTest, MoveFileOntoAnExistingFileCopiesOverIt) {
  Write("a.pkt", "new contents");
  Write("b.pkt", "older and longer contents");
  MoveFile(files, dir + "a.pkt", dir + "B.PKT");
  EXPECT_FALSE(There("a.pkt"));
  EXPECT_EQ("new contents", Read("b.pkt"));
  EXPECT_FALSE(There("B.PKT"));  // the existing file was replaced, not joined by a twin
}

TEST_F(FileIoTest, MoveFileCopiesWhenTheRenameIsRefused) {
  std::string content = Pattern(70000);
  Write("a.pkt", content);
  ScriptedFileSystem foreign(files);
  foreign.refuseRename = true;
  std::filesystem::create_directory(dir + "other");
  MoveFile(foreign, dir + "a.pkt", dir + "other/b.pkt");
  EXPECT_FALSE(There("a.pkt"));
  EXPECT_TRUE(Read("other/b.pkt") == content);
}

TEST_F(FileIoTest, MoveFileCopyErrorIsFatalAndKeepsTheSource) {
  Write("a.pkt", "packet");
  ScriptedFileSystem foreign(files);
  foreign.refuseRename = true;
  EXPECT_EQ(3, TerminationOf([&] { MoveFile(foreign, dir + "a.pkt", dir + "missing/b.pkt"); }));
  EXPECT_EQ("packet", Read("a.pkt"));
  foreign.failWrites = true;
  EXPECT_EQ(101, TerminationOf([&] { MoveFile(foreign, dir + "a.pkt", dir + "b.pkt"); }));
  EXPECT_EQ("packet", Read("a.pkt"));
}

TEST_F(FileIoTest, MoveFileLeavesTheSourceWithoutRoom) {
  const struct { std::int64_t size; std::uint64_t free; bool moved; } kCases[] = {
      {6, 7, true},
      {6, 6, false},  // the size must be smaller than the free space
      {6, 0, false},
      // 4 GiB + 6 bytes against 7 bytes free: a 32-bit count would see 6 < 7.
      {(std::int64_t{1} << 32) + 6, 7, false},
      {6, (std::uint64_t{1} << 32) + 1, true},
  };
  for (const auto& c : kCases) {
    Write("a.pkt", "packet");
    Write("other/b.pkt", "old");
    ScriptedFileSystem disk(files);
    disk.refuseRename = true;
    disk.reportedSize = c.size;
    disk.reportedFree = c.free;
    MoveFile(disk, dir + "a.pkt", dir + "other/b.pkt");
    EXPECT_EQ(!c.moved, There("a.pkt")) << c.size << " in " << c.free;
    EXPECT_EQ(c.moved ? "packet" : "old", Read("other/b.pkt")) << c.size << " in " << c.free;
  }
}

TEST(DirectoryText, StripTrailingSlashAndDirectoryValue) {
  const struct { const char* text; const char* stripped; const char* directory; } kCases[] = {
      {" /fido/mail/ ", "/fido/mail", "/fido/mail/"},
      {"/fido/mail", "/fido/mail", "/fido/mail/"},
      {"/fido/mail//", "/fido/mail/", "/fido/mail//"},
      {"", "", "/"},
      {"   ", "", "/"},
      {"/", "", "/"},
      {"mail", "mail", "mail/"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.stripped, StripTrailingSlash(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.directory, DirectoryValue(c.text)) << '"' << c.text << '"';
  }
}

TEST_F(FileIoTest, MessageFileRangeCountsPositiveNumbersOnly) {
  for (const char* name : {"1.MSG", "5.MSG", "README.MSG", "0.MSG", "7.msg", "9.TXT", "-3.MSG", "12.MSG.BAK"}) {
    Write(std::string("mail/") + name, "x");
  }
  MessageFileCount range = MessageFileRange(files, dir + "mail/");
  EXPECT_EQ(7, range.highest);
  EXPECT_EQ(1, range.lowest);
  EXPECT_EQ(3, range.count);
}

TEST_F(FileIoTest, MessageFileRangeOfEmptyMissingAndTopNumbers) {
  std::filesystem::create_directory(dir + "empty");
  MessageFileCount range = MessageFileRange(files, dir + "empty/");
  EXPECT_EQ(0, range.highest);
  EXPECT_EQ(0, range.lowest);
  EXPECT_EQ(0, range.count);
  range = MessageFileRange(files, dir + "missing/");
  EXPECT_EQ(0, range.highest);
  EXPECT_EQ(0, range.count);
  Write("top/32767.MSG", "x");
  range = MessageFileRange(files, dir + "top/");
  EXPECT_EQ(32767, range.highest);
  EXPECT_EQ(32767, range.lowest);
  EXPECT_EQ(1, range.count);
}

TEST_F(FileIoTest, ReadTextLinesSplitsAndStopsAtControlZ) {
  const struct { const char* content; std::vector<std::string> lines; } kCases[] = {
      {"one\r\ntwo\nthree\r\n\r\nfour", {"one", "two", "three", "", "four"}},
      {"a\r\nb\x1A" "c\r\n", {"a", "b"}},
      {"a\r\n\x1A", {"a"}},
      {"last\r", {"last"}},
      {"in\rside\n", {"in\rside"}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    Write("text.ctl", c.content);
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(ReadTextLines(files, dir + "TEXT.CTL", lines).ok());
    EXPECT_EQ(c.lines, lines) << c.content;
  }
}

TEST_F(FileIoTest, ReadTextLinesLineAcrossTheReadBuffer) {
  // The CR is the last byte of one read and the LF the first of the next.
  std::string first(65534, 'x');
  Write("long.txt", first + "\r\nnext\r\n");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(files, dir + "long.txt", lines).ok());
  ASSERT_EQ(2u, lines.size());
  EXPECT_TRUE(lines[0] == first);
  EXPECT_EQ("next", lines[1]);
}

TEST_F(FileIoTest, ReadTextLinesReportsAMissingFile) {
  std::vector<std::string> lines{"stale"};
  IoResult r = ReadTextLines(files, dir + "AREAS.BBS", lines);
  EXPECT_EQ(DosError::FileNotFound, r.error);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(DosError::PathNotFound, ReadTextLines(files, dir + "no/AREAS.BBS", lines).error);
}

TEST_F(FileIoTest, AppendTextLineCreatesAppendsAndOverwritesControlZ) {
  ASSERT_TRUE(AppendTextLine(files, dir + "List.Txt", "first").ok());
  ASSERT_TRUE(AppendTextLine(files, dir + "LIST.TXT", "second").ok());
  EXPECT_EQ("first\r\nsecond\r\n", Read("List.Txt"));
  EXPECT_FALSE(There("LIST.TXT"));

  Write("dos.txt", "old\r\n\x1A");
  ASSERT_TRUE(AppendTextLine(files, dir + "dos.txt", "new").ok());
  EXPECT_EQ("old\r\nnew\r\n", Read("dos.txt"));

  EXPECT_EQ(DosError::PathNotFound, AppendTextLine(files, dir + "no/list.txt", "x").error);
}

// The mailer creates the flow file between our failed open and our create.
class FileAppearsAfterOpen : public ForwardingFileSystem {
 public:
  FileAppearsAfterOpen(FileSystem& base, std::string path) : ForwardingFileSystem(base), path_(std::move(path)) {}
  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    IoResult r = base_.OpenFile(path, mode, handle);
    if (!appeared_ && r.error == DosError::FileNotFound) {
      appeared_ = true;
      std::ofstream(path_, std::ios::binary) << "^/out/mailer.pkt\r\n";
    }
    return r;
  }

 private:
  std::string path_;
  bool appeared_ = false;
};

TEST_F(FileIoTest, AppendTextLineNeverTruncatesAFileThatAppearsMeanwhile) {
  FileAppearsAfterOpen racing(files, dir + "00FA0014.FLO");
  ASSERT_TRUE(AppendTextLine(racing, dir + "00FA0014.FLO", "#/out/0000FFF6.TH0").ok());
  EXPECT_EQ("^/out/mailer.pkt\r\n#/out/0000FFF6.TH0\r\n", Read("00FA0014.FLO"));
}
