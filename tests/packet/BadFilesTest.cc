/*
 * Checks where RenameBadFile puts a packet that could not be processed. The normal target is the
 * inbound directory, under the next free number; if the rename is refused the packet is copied
 * there, if that fails too it is renamed where it lies, and if even this fails the run ends. The
 * failures come from file systems wrapped around the fixture's own one, while the checks read the
 * directories without the wrapper.
 */
#include "packet/BadFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "import/InboundFixture.h"

namespace {

class BadFilesTest : public InboundFixture {};

TEST_F(BadFilesTest, NumbersFollowTheLargestAllDigitExtension) {
  // The largest number counts, not the first gap: 000 and 007 give 008. Letter case is ignored,
  // extensions that are empty or hold a letter are no numbers, and BadArc files do not count for
  // BadPkt. Leading zeros carry no weight: 0041 is 41, so the next is 042, padded to three digits.
  const struct {
    std::vector<std::string> present;
    std::string next;
  } kCases[] = {
      {{}, "BadPkt.000"},
      {{"BadPkt.000", "BadPkt.007"}, "BadPkt.008"},
      {{"BadPkt.XYZ", "BadPkt.12a", "BadPkt."}, "BadPkt.000"},
      {{"badpkt.004"}, "BadPkt.005"},
      // Past three digits the count goes on instead of starting over.
      {{"BadPkt.999"}, "BadPkt.1000"},
      {{"BadPkt.1000", "BadPkt.999"}, "BadPkt.1001"},
      {{"BadPkt.0041"}, "BadPkt.042"},
      {{"BadArc.050"}, "BadPkt.000"},
  };
  for (const auto& c : kCases) {
    // Files left from the case before would raise the next number.
    std::filesystem::remove_all(in);
    MakeDir("in");
    // Each old file holds its own name, so a replaced one would show below.
    for (const std::string& name : c.present) WriteFile("in/" + name, "old " + name);
    WriteFile("in/00000001.PKT", "packet");
    auto run = NewRun(files);
    RenameBadFile(*run, "Pkt", in + "00000001.PKT");
    EXPECT_EQ("packet", ReadFile("in/" + c.next)) << c.next;
    for (const std::string& name : c.present) EXPECT_EQ("old " + name, ReadFile("in/" + name)) << name;
    EXPECT_FALSE(FileThere("in/00000001.PKT"));
  }
}

TEST_F(BadFilesTest, PacketsFromOtherDirectoriesGoToTheInboundDirectoryWithALogLine) {
  MakeDir("unarc");
  WriteFile("unarc/0000000A.PKT", "packet");
  auto run = NewRun(files);
  RenameBadFile(*run, "Pkt", Path("unarc/0000000A.PKT"));
  EXPECT_EQ("packet", ReadFile("in/BadPkt.000"));
  EXPECT_EQ((std::vector<std::string>{": Pkt Renamed - " + in + "BadPkt.000"}), LogEntries());
}

// Hides one name from directory searches, as if another program had just
// made it.
class HidingFileSystem : public ForwardingFileSystem {
 public:
  HidingFileSystem(FileSystem& base, std::string hidden) : ForwardingFileSystem(base), hidden_(hidden) {}
  // Only the search is filtered; a rename or create still meets the hidden file. The name must
  // match exactly, letter case included.
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override {
    IoResult r = base_.FindFiles(pattern, found);
    std::erase_if(found, [&](const DirEntry& e) { return e.name == hidden_; });
    return r;
  }

 private:
  std::string hidden_;
};

TEST_F(BadFilesTest, AFileThatAppearsUnderTheNextNumberIsNeverReplaced) {
  WriteFile("in/BadPkt.000", "first");
  WriteFile("in/BadPkt.001", "made meanwhile");
  WriteFile("in/00000001.PKT", "packet");
  // The search shows only 000, so 001 looks free although it exists. The packet has to end up at
  // 002 with 001 untouched.
  HidingFileSystem hiding(files, "BadPkt.001");
  auto run = NewRun(hiding);
  RenameBadFile(*run, "Pkt", in + "00000001.PKT");
  EXPECT_EQ("made meanwhile", ReadFile("in/BadPkt.001"));
  EXPECT_EQ("packet", ReadFile("in/BadPkt.002"));
}

// Refuses renames into one directory (another file system, say) and, when
// asked, exclusive creates there as well.
class RefusingFileSystem : public ForwardingFileSystem {
 public:
  RefusingFileSystem(FileSystem& base, std::string refused, bool refuseCopies, bool refuseAll = false)
      : ForwardingFileSystem(base), refused_(refused), refuseCopies_(refuseCopies), refuseAll_(refuseAll) {}
  // rfind with position 0 is a "starts with" test on the target, so renames to places outside the
  // refused directory still pass unless refuseAll is set.
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    if (refuseAll_ || to.rfind(refused_, 0) == 0) return IoFail(static_cast<DosError>(17), to);
    return base_.RenameFile(from, to);
  }
  // Fails with another error than RenameFile does, which lets a test tell from the log which step
  // failed last.
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    if (refuseCopies_ && path.rfind(refused_, 0) == 0) return IoFail(DosError::DiskFull, path);
    return base_.CreateNewFile(path, handle);
  }

 private:
  std::string refused_;
  bool refuseCopies_;
  bool refuseAll_;
};

TEST_F(BadFilesTest, AcrossFileSystemsThePacketIsCopied) {
  MakeDir("unarc");
  WriteFile("unarc/0000000A.PKT", "packet");
  // Renames into the inbound directory fail but creates there work, so the copy succeeds and the
  // source must be gone afterwards.
  RefusingFileSystem refusing(files, in, false);
  auto run = NewRun(refusing);
  RenameBadFile(*run, "Pkt", Path("unarc/0000000A.PKT"));
  EXPECT_EQ("packet", ReadFile("in/BadPkt.000"));
  EXPECT_FALSE(FileThere("unarc/0000000A.PKT"));
}

TEST_F(BadFilesTest, APacketThatCannotBeMovedIsRenamedInPlace) {
  MakeDir("unarc");
  WriteFile("unarc/0000000A.PKT", "packet");
  WriteFile("unarc/0000000A.Bad", "older");
  // Rename and copy into the inbound directory both fail, but a rename within unarc passes. The
  // name 0000000A.Bad is taken, so a digit is added and the older file survives.
  RefusingFileSystem refusing(files, in, true);
  auto run = NewRun(refusing);
  RenameBadFile(*run, "Pkt", Path("unarc/0000000A.PKT"));
  EXPECT_EQ("packet", ReadFile("unarc/0000000A.Bad1"));
  EXPECT_EQ("older", ReadFile("unarc/0000000A.Bad"));
  EXPECT_EQ((std::vector<std::string>{"0000000A.Bad", "0000000A.Bad1"}), Names("unarc"));
  // The first line reports the error of the failed copy, disk full, and not the 17 of the rename
  // before it.
  EXPECT_EQ((std::vector<std::string>{
                ": Pkt could not be moved to " + in + "BadPkt.000 - Disk write error - Disk full",
                ": Pkt set aside as " + Path("unarc/0000000A.Bad1")}),
            LogEntries());
}

TEST_F(BadFilesTest, WhenNoRenameWorksTheRunEnds) {
  WriteFile("in/00000001.PKT", "packet");
  RefusingFileSystem refusing(files, in, true, true);
  auto run = NewRun(refusing);
  // The run ends with the very code the refused rename returned, and the packet keeps its name and
  // content.
  EXPECT_EQ(17, TerminationOf([&] { RenameBadFile(*run, "Pkt", in + "00000001.PKT"); }));
  EXPECT_EQ("packet", ReadFile("in/00000001.PKT"));
  EXPECT_EQ(": Pkt could not be renamed to " + in + "00000001.Bad - Cannot rename across drives",
            LogEntries().back());
}

}  // namespace
