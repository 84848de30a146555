/*
 * Runs SendPreparedPackets with archiving switched on and a fake program in place of the archiver.
 * Prepare puts a packet into arc/VN_Pkts, the pass hands it to the archiver together with a
 * temporary bundle name, and a successful result ends up in out/ under its final name. The bundle
 * is then announced in a flow file in OMMM mode, or by a message in mail/ in attach mode. Tests
 * steer the archiver through programs.action and programs.outcome, which have to be set before the
 * pass starts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "outbound/Bundles.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"

namespace {

using Texts = std::vector<std::string>;

// The fake archiver appends "[packet bytes]" to the bundle named by %A:
// enough to see what went in, in which order.
class ArchivePassTest : public OutboundFixture {
 protected:
  // Default setup for the tests: OMMM mode and an archiver that succeeds. Tests for other outcomes
  // replace the action, the outcome or the command.
  ArchivePassTest() {
    ctx.settings.pktArchive = true;
    ctx.settings.ommmMode = true;
    ctx.settings.arcCommand = "zip -j %A %F";
    programs.action = [this](const FakeProgramRunner::Call& call) {
      // The indexes follow arcCommand: the program name is split off, so 0 is -j, 1 is the bundle
      // for %A and 2 is the packet for %F.
      if (call.arguments.size() < 3) return;
      // The packet comes as a bare name and needs the call's directory in front, while the bundle
      // already has its full path.
      std::ifstream packet(call.directory + call.arguments[2], std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(packet)), {});
      // Opened for appending, as an archiver adds to a bundle: what was in it before stays visible
      // in front of the new entry.
      std::ofstream bundle(call.arguments[1], std::ios::binary | std::ios::app);
      bundle << "[" << Messages(bytes).size() << "]";
      ++archived;
    };
  }

  // Bundle of 2:250/20 seen from 2:250/10 on Monday.
  const std::string bundle0 = "out/0000FFF6.MO0";
  int archived = 0;
};

// The bundle name holds the differences of net and node as 16-bit hex: 250 - 250 = 0000 and 10 -
// 20 = FFF6, then the weekday and a sequence character. The flow file is named after the
// destination itself: net 250 is 00FA and node 20 is 0014.
TEST_F(ArchivePassTest, PacketGoesIntoTodaysFirstBundleAnnouncedForTruncation) {
  Prepare(2, 250, 20, 2);
  SendPreparedPackets(ctx);
  EXPECT_EQ(ReadFile(bundle0), "[2]");
  EXPECT_EQ(ReadFile("out/00FA0014.FLO"), "#" + Path(bundle0) + "\r\n");
  EXPECT_EQ(Listing("out"), (Texts{"0000FFF6.MO0", "00FA0014.FLO"}));
  EXPECT_TRUE(Listing("arc/VN_Work").empty());
  ASSERT_EQ(programs.calls.size(), 1u);
  const auto& call = programs.calls.front();
  EXPECT_EQ(call.program, "zip");
  EXPECT_EQ(call.arguments[0], "-j");
  // The archiver works on a temporary name that keeps an extension.
  EXPECT_EQ(call.arguments[1], Path("out/vnbundle.tmp"));
  // The archiver works in the packet's folder with its bare name: no bundle
  // carries a path.
  EXPECT_EQ(call.directory, Path("arc/VN_Work/"));
  EXPECT_EQ(call.arguments[2].find('/'), std::string::npos);
}

// The last character counts 0 to 9, then A to Z, and wraps from Z to 0. The search for today's
// highest ignores case, so an existing mob leads to MOC.
TEST_F(ArchivePassTest, SequenceCharacters) {
  const struct {
    std::vector<std::string> existing;  // today's bundles, "name:size"
    const char* expected;
  } kCases[] = {
      {{}, "0000FFF6.MO0"},
      {{"0000FFF6.MO0:5", "0000FFF6.MO1:5"}, "0000FFF6.MO2"},
      {{"0000FFF6.MO9:5"}, "0000FFF6.MOA"},
      {{"0000fff6.mob:5"}, "0000FFF6.MOC"},
      {{"0000FFF6.MOZ:5"}, "0000FFF6.MO0"},
      {{"0000FFF6.MO3:0"}, "0000FFF6.MO4"},  // counted, then deleted
      {{"0000FFF6.SU7:5"}, "0000FFF6.MO0"},  // another day's bundle does not count
  };
  for (const auto& c : kCases) {
    // Each row starts with an empty outbound, or bundles of the row before would count in the
    // sequence.
    std::filesystem::remove_all(Path("out"));
    MakeDir("out");
    for (const std::string& e : c.existing) {
      std::size_t colon = e.find(':');
      std::size_t size = std::stoul(e.substr(colon + 1));
      WriteFile("out/" + e.substr(0, colon), std::string(size, 'x'));
      // Announced, so that the cleanup leaves it be.
      if (size > 0) {
        // Reads the flow file back and adds a line, so that a row with two bundles announces both.
        WriteFile("out/00FA0014.FLO", ReadFile("out/00FA0014.FLO") + "#" + Path("out/" + e.substr(0, colon)) + "\r\n");
      }
    }
    Prepare(2, 250, 20, 1);
    ctx.settings.maxArchiveKB = 0;  // nothing fits into an existing bundle
    SendPreparedPackets(ctx);
    EXPECT_TRUE(FileThere("out/" + std::string(c.expected))) << c.expected;
    // Only the row with the empty MO3 creates this file, so there the check shows the deletion; in
    // the other rows it holds anyway.
    EXPECT_FALSE(FileThere("out/0000FFF6.MO3")) << c.expected;
  }
}

// What the archiver does, and what the bundle, the packet and the log show.
TEST_F(ArchivePassTest, ArchiverOutcomes) {
  // Three ways to fail after a successful start. The first shows that exit code 0 is not enough:
  // the bundle must also have grown. The other two leave a partial file under the temporary name.
  const struct {
    const char* what;
    std::function<void(const FakeProgramRunner::Call&)> action;
    ProgramOutcome outcome;
    const char* log;
  } kCases[] = {
      {"exit 0 without a bundle", nullptr, FakeProgramRunner::Exited(0),
       ": Archiving utility left no larger bundle for "},
      {"exit 1 after a partial write",
       [](const FakeProgramRunner::Call& call) { std::ofstream(call.arguments[1]) << "PK\3"; },
       FakeProgramRunner::Exited(1), ": Archiving utility reports errorlevel 1"},
      {"killed by a signal",
       [](const FakeProgramRunner::Call& call) { std::ofstream(call.arguments[1]) << "PK\3\4"; },
       [] {
         ProgramOutcome o;
         o.started = true;
         o.signalled = true;
         o.signal = 9;
         return o;
       }(),
       ": Archiving utility ended by signal 9"},
  };
  for (const auto& c : kCases) {
    // Bundle and flow file are set up again in each round, so every outcome meets an announced
    // bundle that the packet could join.
    WriteFile(bundle0, "old bundle");
    WriteFile("out/00FA0014.FLO", "#" + Path(bundle0) + "\r\n");
    std::string prepared = Prepare(2, 250, 20, 2);
    std::string before = ReadFile("arc/VN_Pkts/" + prepared);
    programs.action = c.action;
    programs.outcome = c.outcome;
    SendPreparedPackets(ctx);
    // The old bundle survives because the archiver only ever saw the temporary name, and the
    // packet stays in place for a later pass.
    EXPECT_EQ(ReadFile(bundle0), "old bundle") << c.what;
    EXPECT_EQ(ReadFile("arc/VN_Pkts/" + prepared), before) << c.what;
    EXPECT_EQ(LogWith(c.log).size() > 0, true) << c.what;
    // The exact listing also shows that the temporary bundle is gone.
    EXPECT_EQ(Listing("out"), (Texts{"0000FFF6.MO0", "00FA0014.FLO"})) << c.what;
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
  }
}

TEST_F(ArchivePassTest, ArchiverThatCannotStartEndsTheRunAndKeepsThePacket) {
  std::string prepared = Prepare(2, 250, 20, 1);
  // A fresh outcome has started unset; together with startError it stands for a program that could
  // not be loaded, unlike one that ran and failed.
  programs.outcome = ProgramOutcome{};
  programs.outcome.startError = DosError::FileNotFound;
  EXPECT_EQ(TerminationOf([&] { SendPreparedPackets(ctx); }), 209);
  EXPECT_TRUE(FileThere("arc/VN_Pkts/" + prepared));
  EXPECT_EQ(LogWith("loading").front(), "* Error encountered loading Archiving utility!");
  // The busy file of the link must be gone although the run ended in the middle of the pass.
  EXPECT_FALSE(FileThere("out/00fa0014.bsy"));
}

TEST_F(ArchivePassTest, CommandWithoutPlaceholdersEndsTheRun) {
  const struct { const char* command; const char* log; const char* fatal; } kCases[] = {
      {"zip -j %F", "* No Archive location (%A) specified in ArchiveCommand", "ArcCommand"},
      {"zip -j %A", "* No File location (%F) specified in ArchiveCommand", "zip -j %A"},
  };
  for (const auto& c : kCases) {
    ctx.settings.arcCommand = c.command;
    std::string prepared = Prepare(2, 250, 20, 1);
    EXPECT_EQ(TerminationOf([&] { SendPreparedPackets(ctx); }), 209) << c.command;
    EXPECT_TRUE(FileThere("arc/VN_Pkts/" + prepared)) << c.command;
    // The log grows over both rounds, so the newest matching entry belongs to this command.
    EXPECT_EQ(LogWith("specified").back(), c.log);
    EXPECT_EQ(LogEntries().back(), std::string("* ") + c.fatal);
  }
}

TEST_F(ArchivePassTest, SizeLimitAndALoneOversizedPacket) {
  // With a limit of 1 KB, 900 bytes leave at most 124, too few for the packet of three messages.
  // The old bundle stays as it is and the packet goes into MO1.
  ctx.settings.maxArchiveKB = 1;
  // An announced bundle near the limit: the new packet starts a new bundle.
  WriteFile(bundle0, std::string(900, 'x'));
  WriteFile("out/00FA0014.FLO", "#" + Path(bundle0) + "\r\n");
  Prepare(2, 250, 20, 3);
  SendPreparedPackets(ctx);
  EXPECT_EQ(ReadFile(bundle0).size(), 900u);
  EXPECT_EQ(ReadFile("out/0000FFF6.MO1"), "[3]");
  // A packet larger than the limit on its own still goes out, alone.
  Prepare(2, 250, 21, 40);
  SendPreparedPackets(ctx);
  // Node 21 gives 10 - 21 = -11, which is FFF5, and this destination's sequence starts at 0.
  EXPECT_EQ(ReadFile("out/0000FFF5.MO0"), "[40]");
  EXPECT_EQ(Listing("arc"), (Texts{"VN_Pkts", "VN_Work"}));
  EXPECT_TRUE(Listing("arc/VN_Pkts").empty());
}

TEST_F(ArchivePassTest, LeftoverTemporaryBundleIsRemovedAtTheStart) {
  WriteFile("out/vnbundle.tmp", "torn");
  // No packet is waiting here: the leftover goes even when the pass has nothing to send.
  SendPreparedPackets(ctx);
  EXPECT_FALSE(FileThere("out/vnbundle.tmp"));
}

TEST_F(ArchivePassTest, AttachModeWritesTheMessageBeforeTheBundleAppears) {
  ctx.settings.ommmMode = false;
  programs.action = [this](const FakeProgramRunner::Call& call) {
    // Runs in the middle of the pass, the only moment at which this order can be seen.
    EXPECT_TRUE(Listing("mail").empty());  // nothing announced before the archiver succeeded
    std::ofstream(call.arguments[1]) << "bundle";
  };
  Prepare(2, 250, 20, 1);
  SendPreparedPackets(ctx);
  EXPECT_EQ(Listing("mail"), (Texts{"1.MSG"}));
  std::string message = ReadFile("mail/1.MSG");
  // The subject field starts at byte 72 and ends at its NUL. It must name the final bundle, not
  // the temporary one.
  EXPECT_EQ(message.substr(72, message.find('\0', 72) - 72), Path(bundle0));
  EXPECT_EQ(ReadFile(bundle0), "bundle");
}

}  // namespace

namespace {

TEST_F(ArchivePassTest, PathsWithBlanksAndShellCharactersStayOneArgument) {
  // Blanks, $() and backquotes would split or change a command line that is put together as one
  // text. The folder must arrive unchanged as the working directory, and the argument count must
  // stay at three.
  std::string odd = MakeDir("arc $(touch pwned) `id`");
  ctx.settings.archivePath = odd;
  ctx.settings.arcCommand = "Zip -j %a %f";  // placeholders in lower case, the program's case kept
  WriteFile("arc $(touch pwned) `id`/" + DestinationFileName(2, 250, 20, 0), Packet(2, 250, 20, 1));
  SendPreparedPackets(ctx);
  ASSERT_EQ(programs.calls.size(), 1u);
  const auto& call = programs.calls.front();
  EXPECT_EQ(call.program, "Zip");
  ASSERT_EQ(call.arguments.size(), 3u);
  EXPECT_EQ(call.directory.substr(0, odd.size()), odd);
  EXPECT_EQ(ReadFile(bundle0), "[1]");
  EXPECT_FALSE(FileThere("pwned"));
}

}  // namespace
