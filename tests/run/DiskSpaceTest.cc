#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/AreaList.h"
#include "run/DiskSpace.h"
#include "run/ReadSettings.h"
#include "run/Log.h"
#include "support/FaultFileSystems.h"
#include "support/RunFixture.h"

namespace {

// Counts the requests to make room and lets a test choose what happens during one, such as raising
// the free space. Without an action nothing changes, so the guard's second check sees the same
// figures as its first.
class CallingRoomMaker : public RoomMaker {
 public:
  void SendWaitingPackets(RunContext& c) override {
    ++calls;
    if (action) action(c);
  }
  int calls = 0;
  std::function<void(RunContext&)> action;
};

class CountingFreeSpace : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override {
    ++asked;
    return base_.FreeSpace(path, bytes);
  }
  int asked = 0;
};

class DiskSpaceTest : public RunFixture {
 protected:
  // space is declared before run and therefore built first, which matters because run's platform
  // is made from it.
  DiskSpaceTest() : space(files), run(Platform{space, clock, console, userBreak}) {
    run.run.logFile = ctx.run.logFile;
    // One of the three packet switches, NP, EP and PF; with all of them off the guard does not
    // call the room maker.
    run.settings.netPacket = true;
    run.roomMaker = &maker;
  }

  // Runs the guard on dir + name; returns the termination code (0 when it
  // returned, after closing the file).
  int Guard(const std::string& name) {
    return TerminationOf([&] { run.files().CloseFile(EnsureSpace(run, Path(name))); });
  }

  FreeSpaceFileSystem space;
  RunContext run;
  CallingRoomMaker maker;
};

TEST_F(DiskSpaceTest, BoundaryTable) {
  constexpr std::int64_t kMargin = 61440;
  constexpr std::int64_t kGiB = 1024 * 1024 * 1024;
  const struct {
    std::int64_t fileSize;
    std::uint16_t messageSize;
    std::int64_t freeBytes;
    std::int32_t maxPacketKB;
    bool passes;
  } kCases[] = {
      {0, 100, kMargin + 100 + 1, 360, true},          // one byte above the margin
      {0, 100, kMargin + 100, 360, false},             // exactly the margin
      {1000, 0, kMargin + 2000 + 1, 360, true},        // twice the file counts
      {1000, 0, kMargin + 2000, 360, false},
      {360 * 1024, 0, 10 * kGiB, 360, true},           // MaxPacketKB * 1024
      {360 * 1024 + 1, 0, 10 * kGiB, 360, false},      // one byte more
      {360 * 1024 + 1, 0, 10 * kGiB, 0, false},        // 0 means the default
      {360 * 1024, 0, 10 * kGiB, -4, true},            // and so does a negative value
      {2048, 0, 2048 + 1024, 2, false},
      {10, 50, 4 * kGiB + 100, 360, true},             // free space above 4 GiB
      {10, 50, 8 * kGiB + kMargin + 70, 360, true},
  };
  for (const auto& c : kCases) {
    std::string name = "probe" + std::to_string(&c - kCases);
    Write(name, std::string(static_cast<std::size_t>(c.fileSize), 'x'));
    space.freeBytes = static_cast<std::uint64_t>(c.freeBytes);
    ForgetFreeSpace(run);  // the disk changed behind the run's account
    run.message.packedSize = c.messageSize;
    run.settings.maxPacketKB = c.maxPacketKB;
    run.settings.netPacket = false;  // a failing check then ends at once
    EXPECT_EQ(c.passes ? 0 : 210, Guard(name))
        << "size " << c.fileSize << " message " << c.messageSize << " free " << c.freeBytes << " max "
        << c.maxPacketKB;
  }
  EXPECT_EQ(0, maker.calls);
}

TEST_F(DiskSpaceTest, ExistingFileIsOpenedAtItsStartAndKept) {
  Write("X.$$$", "old bytes");
  space.freeBytes = 1 << 30;
  // The handle stands at the first byte and nothing is truncated, so a caller that wants to add to
  // the file cannot count on being at its end.
  FileHandle handle = EnsureSpace(run, Path("X.$$$"));
  std::vector<std::uint8_t> buffer(3);
  std::size_t got = 0;
  ASSERT_TRUE(files.ReadBytes(handle, buffer, got).ok());
  files.CloseFile(handle);
  EXPECT_EQ("old", std::string(buffer.begin(), buffer.end()));
  EXPECT_EQ("old bytes", Read("X.$$$"));

  EXPECT_EQ(0, Guard("new.pkt"));
  EXPECT_TRUE(There("new.pkt"));
  EXPECT_EQ(0, maker.calls);
}

TEST_F(DiskSpaceTest, FreeUpThatHelpsResumes) {
  // 1000 bytes are below the 61440-byte margin, so the first check fails. The action then reports
  // 1 GiB, the second check passes and the file is created anew.
  space.freeBytes = 1000;
  maker.action = [&](RunContext&) {
    EXPECT_FALSE(There("X.$$$")) << "the empty file is deleted before packets are sent";
    space.freeBytes = 1 << 30;
  };
  EXPECT_EQ(0, Guard("X.$$$"));
  EXPECT_EQ(1, maker.calls);
  EXPECT_TRUE(There("X.$$$"));
  EXPECT_EQ((std::vector<std::string>{": Attempting to free up disk space",
                                      "  Minimum free disk space achieved - resuming"}),
            LogEntries());
}

TEST_F(DiskSpaceTest, FreeUpThatFailsEndsWithExitThreeAndSaysWhy) {
  Write("big.pkt", std::string(3000, 'x'));
  run.settings.maxPacketKB = 2;
  // Both checks fail here: 2 * 3000 + 61440 = 67440 is more than the 5000 bytes free, and 3000 is
  // over 2 * 1024 = 2048. The log line has to name both reasons.
  space.freeBytes = 5000;
  EXPECT_EQ(210, Guard("big.pkt"));
  EXPECT_EQ(1, maker.calls);
  EXPECT_TRUE(There("big.pkt")) << "a file with content is never deleted";
  std::string name = Path("big.pkt");
  EXPECT_EQ((std::vector<std::string>{
                ": Attempting to free up disk space",
                ": " + name + ": space check failed: 5000 bytes free, 0 for the message and twice the file's "
                              "3000 bytes leave no more than the 61440-byte margin; size check failed: 3000 "
                              "bytes is over MaxPacketKB 2 KB; the waiting packets were sent",
                "# Insufficient Disk Space to add to " + name}),
            LogEntries());
}

TEST_F(DiskSpaceTest, WithoutPacketSwitchesNothingIsSentButTheSecondCheckRuns) {
  run.settings.netPacket = false;
  space.freeBytes = 1;
  int calls = 0;
  // Counts the free space queries. Two of them with no call of the room maker show that the second
  // check runs even when nothing was sent in between.
  struct CountingSpace : FreeSpaceFileSystem {
    using FreeSpaceFileSystem::FreeSpaceFileSystem;
    int* calls;
    IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override {
      ++*calls;
      return FreeSpaceFileSystem::FreeSpace(path, bytes);
    }
  } counting(files);
  counting.calls = &calls;
  counting.freeBytes = 1;
  // A new context has default settings, in which the packet switches are off, so the room maker
  // set below must stay unused.
  RunContext quiet(Platform{counting, clock, console, userBreak});
  quiet.run.logFile = ctx.run.logFile;
  quiet.roomMaker = &maker;
  EXPECT_EQ(210, TerminationOf([&] { EnsureSpace(quiet, Path("X.$$$")); }));
  EXPECT_EQ(0, maker.calls);
  EXPECT_EQ(2, calls);
  // The file that was created by opening it and is still empty must not be left behind after a
  // failure.
  EXPECT_FALSE(There("X.$$$"));
  ASSERT_EQ(3u, LogEntries().size());
  EXPECT_NE(std::string::npos, LogEntries()[1].find("; no packets sent, NP, EP and PF are off"));
}

TEST_F(DiskSpaceTest, UnreadableFreeSpaceFailsTheCheck) {
  // A query that fails counts as -1 bytes free, which can never pass the check, so an unknown
  // amount is not mistaken for enough.
  space.failFreeSpace = true;
  // netPacket is still on, so the missing room maker alone accounts for the "nothing here sends
  // them" ending.
  run.roomMaker = nullptr;
  EXPECT_EQ(210, Guard("X.$$$"));
  EXPECT_NE(std::string::npos, LogEntries()[1].find("space check failed: -1 bytes free"));
  EXPECT_NE(std::string::npos, LogEntries()[1].find("; no packets sent, nothing here sends them"));
}

TEST_F(DiskSpaceTest, NestedGuardOnlyChecks) {
  space.freeBytes = 1000;
  int nested = -1;
  maker.action = [&](RunContext& c) {
    // The outbound writes a packet while making room; its own guard must not
    // start a second free-up.
    nested = TerminationOf([&] { c.files().CloseFile(EnsureSpace(c, Path("out.pkt"))); });
    // Passes the inner failure on as a real termination. It leaves the outer guard before its
    // second check, which is why the log ends with out.pkt and has no failure entry for X.$$$.
    if (nested != 0) throw RunTermination{nested};
  };
  EXPECT_EQ(210, Guard("X.$$$"));
  EXPECT_EQ(210, nested);
  EXPECT_EQ(1, maker.calls);
  // The flag must be cleared even when an exception leaves the free-up; if it stayed set, later
  // guards would take a free-up to be running and start none.
  EXPECT_FALSE(run.space.freeingUp);
  std::vector<std::string> log = LogEntries();
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(": Attempting to free up disk space", log[0]);
  EXPECT_NE(std::string::npos, log[1].find("; a free-up is already running, none started"));
  EXPECT_EQ("# Insufficient Disk Space to add to " + Path("out.pkt"), log[2]);
}

TEST_F(DiskSpaceTest, MissingDirectoryIsAnIoError) {
  // With ample space set, code 3 can only come from opening the file in a directory that is not
  // there; a failed space check would give 210.
  space.freeBytes = 1 << 30;
  EXPECT_EQ(3, Guard("nowhere/X.$$$"));
}

// While a unit is open its effects may still be undone: the guard only
// checks, and the waiting packets are never sent to make room.
TEST_F(DiskSpaceTest, InsideAUnitTheGuardOnlyChecks) {
  space.freeBytes = 1000;
  run.units.SetDirectory(dir);
  run.units.BeginGroup(nullptr);
  EXPECT_EQ(210, Guard("X.$$$"));
  EXPECT_EQ(0, maker.calls);
  EXPECT_NE(std::string::npos, LogEntries().front().find("; a unit is open, none started"));
  run.units.AbandonGroup();
}

// The check before a message covers every disk it may grow, with a copy
// for each link of the area with the most links; the free-up between two
// units then runs once, with no unit open.
TEST_F(DiskSpaceTest, CheckBeforeAMessageAndTheFreeUpBetweenUnits) {
  run.settings.archivePath = dir + "arc/";
  run.settings.bbsPath = dir + "bbs/";
  run.settings.echoPacket = true;
  std::string line = "ECHO 2:250/20 21 22";
  ParseSetting(run, "NODE 2:250/10", kControlFilePrefix);
  AddAreaLine(run, line, 1, 2);
  run.message.packedSize = 1000;
  // Three links' copies and the base's fit beside a full working packet of
  // 360 KB (counted twice), and one byte less does not.
  const std::int64_t needed = 61440 + 2 * 360 * 1024 + 4 * (1000 + 512);
  space.freeBytes = static_cast<std::uint64_t>(needed);
  EXPECT_FALSE(RoomForMessage(run));
  space.freeBytes = static_cast<std::uint64_t>(needed + 1);
  ForgetFreeSpace(run);
  EXPECT_TRUE(RoomForMessage(run));

  space.freeBytes = 1000;
  ForgetFreeSpace(run);
  EXPECT_FALSE(RoomForMessage(run));
  maker.action = [&](RunContext& c) {
    EXPECT_FALSE(c.units.GroupOpen());
    space.freeBytes = 1 << 30;
  };
  FreeUpBeforeMessage(run);
  EXPECT_EQ(1, maker.calls);
  EXPECT_TRUE(RoomForMessage(run));
  maker.action = nullptr;
  space.freeBytes = 1000;
  ForgetFreeSpace(run);
  EXPECT_EQ(210, TerminationOf([&] { FreeUpBeforeMessage(run); }));
  EXPECT_EQ("# Insufficient Disk Space to add to " + dir + "arc/", LogEntries().back());
}

// Free space is measured once and then counted down by what the guard lets
// through, and measured again after a megabyte.
TEST_F(DiskSpaceTest, FreeSpaceIsAnAccountMeasuredAgainAfterAMegabyte) {
  CountingFreeSpace counting(space);
  RunContext c(Platform{counting, clock, console, userBreak});
  space.freeBytes = std::uint64_t{1} << 34;
  for (int i = 0; i < 100; ++i) EXPECT_EQ("", CheckRoom(c, Path("a.pkt"), 0, 20000));
  EXPECT_EQ(2, counting.asked);  // at the start and past 1 MiB
  space.freeBytes = 70000;
  ForgetFreeSpace(c);
  EXPECT_EQ("", CheckRoom(c, Path("a.pkt"), 0, 4000));
  // Near the limit every check measures, so that a disk others fill is seen
  // at once.
  EXPECT_EQ("", CheckRoom(c, Path("a.pkt"), 0, 4000));
  space.freeBytes = 60000;
  EXPECT_NE("", CheckRoom(c, Path("a.pkt"), 0, 4000));
  EXPECT_EQ(5, counting.asked);
}

}  // namespace
