// Case-blind lookups through the directory name cache: names read once,
// kept in step with our own changes, and read again when another program
// changed the directory.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

class NameCacheTest : public TempDirectoryTest {
 protected:
  NameCacheTest() {
    std::filesystem::create_directory(dir + "mail");
    for (int n = 1; n <= 50; ++n) Write("mail/" + std::to_string(n) + ".msg", "x");
    Age();
  }
  // Puts the directory's times well in the past, so that a change made by
  // another program right after our look is sure to move them.
  void Age() {
    const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, ::utimes((dir + "mail").c_str(), old));
  }
  std::vector<std::string> Found(const std::string& pattern) {
    std::vector<DirEntry> found;
    EXPECT_TRUE(files.FindFiles(pattern, found).ok()) << pattern;
    std::vector<std::string> names;
    for (const DirEntry& e : found) names.push_back(e.name);
    return names;
  }
  bool Opens(const std::string& path) {
    FileHandle handle = kNoFile;
    if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
    files.CloseFile(handle);
    return true;
  }
  PosixFileSystem files;
};

TEST_F(NameCacheTest, PlainNamesAreFoundWhateverTheirCase) {
  EXPECT_EQ(std::vector<std::string>{"7.msg"}, Found(dir + "MAIL/7.MSG"));
  EXPECT_TRUE(Found(dir + "mail/51.MSG").empty());
  std::vector<DirEntry> found;
  EXPECT_EQ(DosError::PathNotFound, files.FindFiles(dir + "none/7.MSG", found).error);
  // A trailing dot is a pattern ("7." also names "7"), not a plain name.
  Write("mail/7", "y");
  EXPECT_EQ(std::vector<std::string>{"7"}, Found(dir + "mail/7."));
}

TEST_F(NameCacheTest, OurOwnChangesAreKnownWithoutAnotherRead) {
  EXPECT_FALSE(Opens(dir + "mail/51.MSG"));  // the directory is read here
  FileHandle handle = kNoFile;
  ASSERT_TRUE(files.CreateNewFile(dir + "mail/51.MSG", handle).ok());
  files.CloseFile(handle);
  EXPECT_EQ(DosError::FileExists, files.CreateNewFile(dir + "mail/51.msg", handle).error);
  ASSERT_TRUE(files.RenameFile(dir + "mail/51.msg", dir + "mail/52.MSG").ok());
  EXPECT_TRUE(Found(dir + "mail/51.MSG").empty());
  EXPECT_EQ(std::vector<std::string>{"52.MSG"}, Found(dir + "mail/52.msg"));
  ASSERT_TRUE(files.DeleteFile(dir + "mail/52.msg").ok());
  EXPECT_TRUE(Found(dir + "mail/52.MSG").empty());
  // Two names equal but for case: deleting one leaves the other findable.
  // (Made once the look after our own delete no longer stands for one.)
  std::this_thread::sleep_for(NameCache::kFreshLook);
  Write("mail/53.msg", "a");
  Write("mail/53.MSG", "b");
  Age();
  EXPECT_EQ(1u, Found(dir + "mail/53.Msg").size());
  ASSERT_TRUE(files.DeleteFile(dir + "mail/53.msg").ok());
  EXPECT_EQ(std::vector<std::string>{"53.MSG"}, Found(dir + "mail/53.mSG"));
}

TEST_F(NameCacheTest, NamesAnotherProgramMadeOrTookAreSeen) {
  EXPECT_FALSE(Opens(dir + "mail/60.MSG"));
  Write("mail/60.msg", "theirs");
  EXPECT_TRUE(Opens(dir + "mail/60.MSG"));
  FileHandle handle = kNoFile;
  EXPECT_EQ(DosError::FileExists, files.CreateNewFile(dir + "mail/60.MSG", handle).error);

  Age();
  EXPECT_TRUE(Opens(dir + "mail/8.MSG"));
  std::filesystem::rename(dir + "mail/8.msg", dir + "mail/8.old");
  EXPECT_FALSE(Opens(dir + "mail/8.MSG"));
  EXPECT_TRUE(Found(dir + "mail/8.MSG").empty());
}


// Message files are kept compactly by number; every other spelling of the
// same name, and names that only look like numbers, must still be told apart.
TEST_F(NameCacheTest, NumberedNamesBesideOtherSpellings) {
  std::filesystem::create_directory(dir + "dup");
  for (const char* name : {"5.MSG", "5.msg", "6.MSG", "07.MSG", "999999999.MSG", "4294967296.MSG"}) {
    Write(std::string("dup/") + name, name);
  }
  EXPECT_EQ(1u, Found(dir + "dup/5.Msg").size());  // the directory is read here
  EXPECT_TRUE(Found(dir + "dup/7.MSG").empty());
  EXPECT_EQ(std::vector<std::string>{"07.MSG"}, Found(dir + "dup/07.msg"));
  EXPECT_EQ(std::vector<std::string>{"999999999.MSG"}, Found(dir + "dup/999999999.msg"));
  EXPECT_EQ(std::vector<std::string>{"4294967296.MSG"}, Found(dir + "dup/4294967296.MSG"));
  EXPECT_TRUE(Found(dir + "dup/0.MSG").empty());  // 4294967296 must not wrap to 0

  // Deleting one of two spellings leaves the other (found by one more read).
  ASSERT_TRUE(files.DeleteFile(dir + "dup/5.msg").ok());
  EXPECT_EQ(std::vector<std::string>{"5.MSG"}, Found(dir + "dup/5.msg"));
  ASSERT_TRUE(files.DeleteFile(dir + "dup/5.MSG").ok());
  EXPECT_TRUE(Found(dir + "dup/5.MSG").empty());

  // Our own creates and renames, in and out of the numbered form.
  FileHandle handle = kNoFile;
  ASSERT_TRUE(files.CreateNewFile(dir + "dup/8.MSG", handle).ok());
  files.CloseFile(handle);
  EXPECT_EQ(DosError::FileExists, files.CreateNewFile(dir + "dup/8.msg", handle).error);
  ASSERT_TRUE(files.RenameFile(dir + "dup/8.msg", dir + "dup/8.old").ok());
  EXPECT_TRUE(Found(dir + "dup/8.MSG").empty());
  ASSERT_TRUE(files.RenameFile(dir + "dup/6.MSG", dir + "dup/6.msg").ok());
  EXPECT_EQ(std::vector<std::string>{"6.msg"}, Found(dir + "dup/6.MSG"));
  ASSERT_TRUE(files.RenameFile(dir + "dup/8.OLD", dir + "dup/10.MSG").ok());
  EXPECT_EQ(std::vector<std::string>{"10.MSG"}, Found(dir + "dup/10.msg"));
  EXPECT_EQ(2, files.DirectoryReads());
}

}  // namespace
