// New files of the run's message directories, written in groups of units:
// what each one costs as the directory fills, a number another program
// takes while ours waits for its rename, and the room they need.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "msgfile/MessageDirectory.h"
#include "platform/NameCache.h"
#include "platform/PosixFileSystem.h"
#include "route/MessageDirectories.h"
#include "run/DiskSpace.h"
#include "run/Log.h"
#include "support/FaultFileSystems.h"
#include "support/RunFixture.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A run of its own over a file system of its own, so that what its name
// cache reads is counted for it alone.
struct Node {
  Node(const std::string& root, Clock& clock, Console& console, UserBreak& userBreak)
      : counted(posix), run(Platform{counted, clock, console, userBreak}) {
    std::filesystem::create_directories(root + "dup");
    std::filesystem::create_directories(root + "quarn");
    run.run.logFile = root + "Varno.log";
    run.settings.dupPath = root + "dup/";
    run.units.SetDirectory(root + "quarn/");
    WatchMessageDirectories(run);
    RunLog log(run);
    run.run.dupHighMsg = SettleMessageDirectory(RunMessageDirectory(run, log), run.settings.dupPath).highest;
  }
  // One group of units writing `texts` as duplicates: numbered at its end.
  void Group(const std::vector<std::string>& texts) {
    run.units.BeginGroup(nullptr);
    for (const std::string& text : texts) Write(text);
    run.units.EndGroup({});
  }
  std::int16_t Write(const std::string& text) {
    RunLog log(run);
    return WriteNewMessageFile(RunMessageDirectory(run, log), run.settings.dupPath, run.run.dupHighMsg, Bytes(text));
  }

  PosixFileSystem posix;
  CountingFileSystem counted;
  RunContext run;
};

class MessageDirectoriesTest : public RunFixture {
 protected:
  std::unique_ptr<Node> MakeNode(const std::string& name) {
    return std::make_unique<Node>(dir + name + "/", clock, console, userBreak);
  }
  std::set<std::string> NamesIn(const std::string& directory) const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir + directory)) names.insert(e.path().filename());
    return names;
  }
};

TEST_F(MessageDirectoriesTest, AFullDirectoryCostsNoMorePerNewFileThanAnEmptyOne) {
  struct Cost {
    std::int64_t reads, opens, renames, finds, listed, writes;
    bool operator==(const Cost&) const = default;
  };
  auto costOf = [](const Node& node) {
    const CountingFileSystem& c = node.counted;
    return Cost{node.posix.DirectoryReads(), c.opens, c.renames, c.finds, c.listed, c.writes};
  };
  std::vector<Cost> costs;
  for (int existing : {0, 5000}) {
    const std::string name = "node" + std::to_string(existing);
    std::filesystem::create_directories(dir + name + "/dup");
    for (int n = 1; n <= existing; ++n) std::ofstream(dir + name + "/dup/" + std::to_string(n) + ".MSG") << "x";
    std::unique_ptr<Node> node = MakeNode(name);
    node->Group({"a", "b", "c"});  // the directories are read here, once
    const Cost before = costOf(*node);
    node->Group(std::vector<std::string>(10, "dup"));
    const Cost after = costOf(*node);
    costs.push_back({after.reads - before.reads, after.opens - before.opens, after.renames - before.renames,
                     after.finds - before.finds, after.listed - before.listed, after.writes - before.writes});
    EXPECT_EQ(0, costs.back().reads) << existing << " files: no directory is read again";
    EXPECT_EQ(10, costs.back().renames) << existing << " files: one rename per file";
    EXPECT_EQ("dup", ReadFile(name + "/dup/" + std::to_string(existing + 13) + ".MSG"));
  }
  EXPECT_EQ(costs[0], costs[1]);
}

TEST_F(MessageDirectoriesTest, ANumberTakenWhileOursWaitsIsNeverOverwritten) {
  std::unique_ptr<Node> node = MakeNode("node");
  Node& n = *node;
  n.run.units.BeginGroup(nullptr);
  EXPECT_EQ(1, n.Write("ours 1"));
  EXPECT_EQ(2, n.Write("ours 2"));
  WriteFile("node/dup/1.MSG", "theirs");  // a mail editor, while our group is open
  n.run.units.EndGroup({});
  EXPECT_EQ("theirs", ReadFile("node/dup/1.MSG"));
  // Moved above it, and the file after it too, so that they keep their order.
  EXPECT_EQ("ours 1", ReadFile("node/dup/2.MSG"));
  EXPECT_EQ("ours 2", ReadFile("node/dup/3.MSG"));
  EXPECT_EQ(3, n.run.run.dupHighMsg);

  // The same number in another case, made once our last look no longer
  // stands for one: no second name beside it.
  n.run.units.BeginGroup(nullptr);
  EXPECT_EQ(4, n.Write("ours 3"));
  std::this_thread::sleep_for(NameCache::kFreshLook);
  WriteFile("node/dup/4.msg", "theirs too");
  n.run.units.EndGroup({});
  EXPECT_EQ("theirs too", ReadFile("node/dup/4.msg"));
  EXPECT_EQ("ours 3", ReadFile("node/dup/5.MSG"));
  EXPECT_EQ((std::set<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.msg", "5.MSG"}), NamesIn("node/dup"));

  // Numbered at once, outside a group.
  WriteFile("node/dup/6.MSG", "theirs again");
  EXPECT_EQ(7, n.Write("ours 4"));
  EXPECT_EQ("theirs again", ReadFile("node/dup/6.MSG"));
  EXPECT_EQ("ours 4", ReadFile("node/dup/7.MSG"));
}

TEST_F(MessageDirectoriesTest, RoomIsCheckedAgainstTheAccountAndLackOfItLeavesNoFile) {
  std::unique_ptr<Node> node = MakeNode("node");
  FreeSpaceFileSystem space(node->posix);
  RunContext run(Platform{space, clock, console, userBreak});
  run.run.logFile = ctx.run.logFile;
  run.settings.dupPath = dir + "node/dup/";
  space.freeBytes = std::uint64_t{1} << 30;
  RunLog log(run);
  std::int16_t highest = 0;
  for (int i = 0; i < 20; ++i) WriteNewMessageFile(RunMessageDirectory(run, log), run.settings.dupPath, highest, Bytes("x"));
  EXPECT_EQ(20, highest);
  EXPECT_EQ(1, space.asked) << "free space is measured once, then kept as an account";

  ForgetFreeSpace(run);
  space.freeBytes = 1000;
  EXPECT_EQ(210, TerminationOf([&] {
              WriteNewMessageFile(RunMessageDirectory(run, log), run.settings.dupPath, highest, Bytes("x"));
            }));
  EXPECT_EQ("# Insufficient Disk Space to add to " + run.settings.dupPath, LogEntries().back());
  EXPECT_FALSE(FileThere("node/dup/21.MSG"));
  EXPECT_FALSE(FileThere("node/dup/VN_NEW"));
}

}  // namespace
