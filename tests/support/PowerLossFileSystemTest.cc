/*
 * Each test puts a double over the real file system in a temporary directory, makes changes
 * through it, calls LosePower() and compares what is then on disk with the last forced state. The
 * changes go through the double, but the fixture's Read and There look at the directory directly,
 * so they see what a restarted machine would find. The tests cover the double that drops all
 * unforced changes, a cut at a chosen change, the seeded reordering and forcings of one file or of
 * the names alone.
 */
#include "support/PowerLossFileSystem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/PosixFileSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

class PowerLossFileSystemTest : public TempDirectoryTest {
 protected:
  // Positions the handle first, so the write lands at `at` whatever was done before. A failed
  // ASSERT here ends only this helper, and the calling test goes on.
  void Put(FileSystem& files, FileHandle handle, std::int64_t at, const std::string& text) {
    ASSERT_TRUE(files.Seek(handle, at).ok());
    ASSERT_TRUE(files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                   text.size()))
                    .ok());
  }
  // A member, so it outlives the double that each test makes on its stack over it.
  PosixFileSystem posix;
};

TEST_F(PowerLossFileSystemTest, DropsEverythingSinceTheLastForcing) {
  Write("old.dat", "durable before");
  PowerLossFileSystem disk(posix);
  FileHandle a = kNoFile;
  ASSERT_TRUE(disk.CreateFile(dir + "a.dat", a).ok());
  Put(disk, a, 0, "forced");
  ASSERT_TRUE(disk.ForceWrittenFiles().ok());
  Put(disk, a, 0, "FORCED and more");
  FileHandle old = kNoFile;
  // The upper-case spelling must reach the same file as old.dat, whose contents from before the
  // double was made count as durable.
  ASSERT_TRUE(disk.OpenFile(dir + "OLD.DAT", OpenMode::ReadWrite, old).ok());
  Put(disk, old, 0, "changed");
  ASSERT_TRUE(disk.Truncate(old).ok());
  ASSERT_TRUE(disk.RenameFile(dir + "a.dat", dir + "b.dat").ok());
  FileHandle c = kNoFile;
  ASSERT_TRUE(disk.CreateNewFile(dir + "c.dat", c).ok());
  Put(disk, c, 0, "never forced");
  EXPECT_EQ(Read("b.dat"), "FORCED and more");  // the code under test sees its writes

  disk.LosePower();
  EXPECT_EQ(Read("a.dat"), "forced");
  EXPECT_FALSE(There("b.dat"));
  EXPECT_FALSE(There("c.dat"));
  EXPECT_EQ(Read("old.dat"), "durable before");
}

TEST_F(PowerLossFileSystemTest, CutStopsEveryCallFromThatChangeOn) {
  PowerLossFileSystem disk(posix);
  FileHandle a = kNoFile;
  ASSERT_TRUE(disk.CreateFile(dir + "a.dat", a).ok());  // change 1
  Put(disk, a, 0, "one");                               // change 2
  ASSERT_TRUE(disk.ForceWrittenFiles().ok());           // change 3
  // Counting starts at construction, so the fifth change is the write of "three"; the seek before
  // it in Put does not count.
  disk.CutPowerAt(5);
  Put(disk, a, 3, "two");                               // change 4
  EXPECT_THROW(Put(disk, a, 6, "three"), ProcessKilled);
  EXPECT_TRUE(disk.cut());
  // Once cut, calls that change nothing throw as well.
  std::int64_t size = 0;
  EXPECT_THROW(disk.FileSize(a, size), ProcessKilled);
  EXPECT_EQ(Read("a.dat"), "onetwo");
  disk.LosePower();
  EXPECT_EQ(Read("a.dat"), "one");
  EXPECT_FALSE(disk.cut());
  // The loss closed the old handle, so the file is opened anew; "one" is now the durable state the
  // second loss returns to.
  ASSERT_TRUE(disk.OpenFile(dir + "a.dat", OpenMode::ReadWrite, a).ok());
  Put(disk, a, 3, "again");
  disk.LosePower();
  EXPECT_EQ(Read("a.dat"), "one");
}

TEST_F(PowerLossFileSystemTest, ReorderingKeepsSomeWritesWholeAndNamesInOrder) {
  std::set<std::string> seen;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Write("f.dat", "........");
    ReorderingPowerLossFileSystem disk(posix, seed);
    FileHandle f = kNoFile;
    ASSERT_TRUE(disk.OpenFile(dir + "f.dat", OpenMode::ReadWrite, f).ok());
    Put(disk, f, 0, "ab");
    Put(disk, f, 4, "cd");
    ASSERT_TRUE(disk.CloseFile(f).ok());
    ASSERT_TRUE(disk.RenameFile(dir + "f.dat", dir + "g.dat").ok());
    ASSERT_TRUE(disk.RenameFile(dir + "g.dat", dir + "h.dat").ok());
    disk.LosePower();
    // Names come back in order: never h without g having been reached.
    const std::string name = There("h.dat") ? "h.dat" : There("g.dat") ? "g.dat" : "f.dat";
    // A rename is one step, so a loss never leaves both names or neither.
    EXPECT_EQ(There("f.dat") + There("g.dat") + There("h.dat"), 1) << seed;
    const std::string content = Read(name);
    EXPECT_TRUE(content == "........" || content == "ab......" || content == "....cd.." ||
                content == "ab..cd..")
        << content;
    seen.insert(name + content);
    // Clears the surviving name so that the next seed starts with f.dat alone.
    posix.DeleteFile(dir + name);
  }
  // Two writes kept or dropped give four contents, and zero to two renames kept give three names:
  // twelve possible outcomes.
  EXPECT_GT(seen.size(), 6u);  // the seeds reach different outcomes
}

TEST_F(PowerLossFileSystemTest, OneFileOrTheNamesCanBeForcedAlone) {
  PowerLossFileSystem disk(posix);
  FileHandle a = kNoFile;
  FileHandle b = kNoFile;
  ASSERT_TRUE(disk.CreateFile(dir + "a.dat", a).ok());
  ASSERT_TRUE(disk.CreateFile(dir + "b.dat", b).ok());
  ASSERT_TRUE(disk.ForceWrittenFiles().ok());
  const std::string text = "at six";
  // Writing at 6 in an empty file leaves six zero bytes before the text.
  ASSERT_TRUE(disk.WriteAt(a, 6, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).ok());
  Put(disk, b, 0, "unforced");
  ASSERT_TRUE(disk.ForceFile(a).ok());
  ASSERT_TRUE(disk.RenameFile(dir + "b.dat", dir + "c.dat").ok());
  ASSERT_TRUE(disk.ForceDirectory(dir).ok());
  // Created after the directory was forced, so this name is still pending at the loss.
  FileHandle d = kNoFile;
  ASSERT_TRUE(disk.CreateNewFile(dir + "d.dat", d).ok());
  disk.LosePower();
  EXPECT_EQ(Read("a.dat"), std::string(6, '\0') + "at six");
  EXPECT_FALSE(There("b.dat"));
  EXPECT_EQ(Read("c.dat"), "");  // its name was forced, its data was not
  EXPECT_FALSE(There("d.dat"));
}

}  // namespace
