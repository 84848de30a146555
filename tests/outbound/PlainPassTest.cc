#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "support/FakeSystem.h"

namespace {

using Texts = std::vector<std::string>;

class PlainPassTest : public OutboundFixture {
 protected:
  PlainPassTest() { ctx.settings.ommmMode = true; }
};

// The packet of the second run goes beside the waiting .OUT, which the mailer
// may be sending, under a name of its own announced in the flow file.
TEST_F(PlainPassTest, SecondRunsPacketGoesBesideTheWaitingOutAnnouncedInTheFlowFile) {
  Prepare(2, 250, 20, 2, "a");
  SendPreparedPackets(ctx);
  const std::string first = ReadFile("out/00FA0014.OUT");
  Prepare(2, 250, 20, 1, "b");
  SendPreparedPackets(ctx);
  EXPECT_EQ(ReadFile("out/00FA0014.OUT"), first);
  EXPECT_EQ(Messages(first), (Texts{"a1", "a2"}));
  Texts out = Listing("out");  // no busy flag left
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "00FA0014.FLO");
  EXPECT_EQ(out[1], "00FA0014.OUT");
  const std::string own = out[2];
  EXPECT_EQ(own.substr(own.size() - 4), ".PKT");
  std::string packet = ReadFile("out/" + own);
  EXPECT_EQ(Messages(packet), (Texts{"b1"}));
  EXPECT_EQ(packet.substr(0, 58), Packet(2, 250, 20, 0).substr(0, 58));
  EXPECT_EQ(packet.substr(packet.size() - 3), std::string(3, '\0'));
  EXPECT_EQ(ReadFile("out/00FA0014.FLO"), "^" + dir + "out/" + own + "\r\n");
  EXPECT_EQ(Listing("arc"), (Texts{"VN_Pkts", "VN_Work"}));
  EXPECT_TRUE(Listing("arc/VN_Pkts").empty());
  EXPECT_TRUE(Listing("arc/VN_Work").empty());
}

TEST_F(PlainPassTest, FlavoursAndZonesPickNameAndDirectory) {
  // Flavour 1 gives .CUT, 9 gives .HUT and the default 0 gives .OUT. The stem is net and node in
  // hex: 250/21 is 00FA and 0015.
  Prepare(2, 250, 21, 1, "c", 1);
  Prepare(2, 250, 22, 1, "h", 9);
  Prepare(3, 100, 5, 1, "z");  // another zone: its directory is created
  SendPreparedPackets(ctx);
  EXPECT_EQ(Messages(ReadFile("out/00FA0015.CUT")), (Texts{"c1"}));
  EXPECT_EQ(Messages(ReadFile("out/00FA0016.HUT")), (Texts{"h1"}));
  EXPECT_EQ(Messages(ReadFile("out.003/00640005.OUT")), (Texts{"z1"}));
}

TEST_F(PlainPassTest, ZoneWithoutAnOutboundDirectoryIsSetAside) {
  std::string prepared = Prepare(5000, 1, 1, 1);
  SendPreparedPackets(ctx);
  EXPECT_FALSE(FileThere("arc/VN_Pkts/" + prepared));
  EXPECT_TRUE(FileThere("in/BadPkt.000"));
  EXPECT_EQ(LogWith("OutBound").front(), ": OutBound Directory Missing or Bad Zone Number");
}

TEST_F(PlainPassTest, ExistingPacketInOtherCaseIsFoundAndLeftAlone) {
  WriteFile("out/00fa0014.out", Packet(2, 250, 20, 1, "old", true));
  Prepare(2, 250, 20, 1, "new");
  SendPreparedPackets(ctx);
  Texts out = Listing("out");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "00fa0014.out");
  EXPECT_EQ(Messages(ReadFile("out/00fa0014.out")), (Texts{"old1"}));
  EXPECT_EQ(Messages(ReadFile("out/" + out[2])), (Texts{"new1"}));
}

// What the pass does with each state of the waiting .OUT it finds: one that
// can hold a message is never touched; one that cannot is replaced.
TEST_F(PlainPassTest, WaitingPacketTable) {
  const std::string whole = Packet(2, 250, 20, 1, "old", true);
  const struct {
    const char* what;
    std::string target;
    bool replaced;
  } kCases[] = {
      {"valid end word", whole, false},
      {"shorter than a header", whole.substr(0, 30), true},
      {"empty", "", true},
      {"header only, no end word", whole.substr(0, 58), true},
      {"last message without end word", whole.substr(0, whole.size() - 2), false},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(Path("out"));
    MakeDir("out");
    WriteFile("out/00FA0014.OUT", c.target);
    Prepare(2, 250, 20, 1, "new");
    SendPreparedPackets(ctx);
    std::string beside;
    for (const std::string& name : Listing("out")) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".PKT") beside = ReadFile("out/" + name);
    }
    if (c.replaced) {
      EXPECT_EQ(Messages(ReadFile("out/00FA0014.OUT")), (Texts{"new1"})) << c.what;
      EXPECT_EQ(beside, "") << c.what;
    } else {
      EXPECT_EQ(ReadFile("out/00FA0014.OUT"), c.target) << c.what;
      EXPECT_EQ(Messages(beside), (Texts{"new1"})) << c.what;
    }
    EXPECT_FALSE(FileThere("arc/VN_Pkts/" + DestinationFileName(2, 250, 20, 0))) << c.what;
  }
}

TEST_F(PlainPassTest, BusyNodeIsSkippedAndAFlagOfAnEndedProcessTakenOver) {
  // Process 1 (init) is always alive; a huge id is never.
  WriteFile("out/00fa0014.bsy", "1\n");
  WriteFile("out/00fa0015.bsy", "2147483000\n");
  std::string busy = Prepare(2, 250, 20, 1);
  Prepare(2, 250, 21, 1);
  SendPreparedPackets(ctx);
  EXPECT_TRUE(FileThere("arc/VN_Pkts/" + busy));
  EXPECT_FALSE(FileThere("out/00FA0014.OUT"));
  EXPECT_TRUE(FileThere("out/00FA0015.OUT"));
  EXPECT_TRUE(FileThere("out/00fa0014.bsy"));
  EXPECT_FALSE(FileThere("out/00fa0015.bsy"));
  EXPECT_EQ(LogWith("busy").size(), 2u);
  EXPECT_EQ(LogWith("Node 2:250/20 is busy").front(), ": Node 2:250/20 is busy - skipped this pass");
}

// A flag without an id is taken over only when it was last changed before
// the machine started: a live maker may be about to write its id. The id of
// a live process keeps its node whatever the flag's age.
TEST_F(PlainPassTest, FlagWithoutAnIdIsTakenOverOnlyFromBeforeTheBoot) {
  using namespace std::chrono;
  const std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const struct {
    const char* what;
    const char* content;
    std::int64_t age;       // seconds before now the flag was last changed
    std::int64_t bootedAgo;  // 0: boot time unknown
    bool takenOver;
  } cases[] = {
      {"empty, from before the boot", "", 3600, 600, true},
      {"blank, from before the boot", " \n", 3600, 600, true},
      {"empty, since the boot", "", 0, 600, false},
      {"empty, boot time unknown", "", 3600, 0, false},
      {"live process, from before the boot", "777\n", 3600, 600, false},
  };
  for (const auto& c : cases) {
    for (const char* d : {"out", "arc"}) std::filesystem::remove_all(Path(d));
    MakeDir("out");
    MakeDir("out/00fa000a.pnt");
    MakeDir("arc");
    FakeSystem machine;
    machine.alive.insert(777);
    machine.bootTime = c.bootedAgo > 0 ? now - c.bootedAgo : 0;
    // The sweep at the pass's start meets a node's flag; a point's flag is
    // met only when its packet is sent.
    const std::string point = "out/00fa000a.pnt/00000004.bsy";
    for (const std::string& flag : {std::string("out/00fa0015.bsy"), point}) {
      WriteFile(flag, c.content);
      std::filesystem::last_write_time(Path(flag), std::filesystem::file_time_type::clock::now() - seconds(c.age));
    }
    std::string packet = Packet(2, 250, 10, 1, "p");
    packet[40] = 4;
    WriteFile("arc/VN_Pkts/" + DestinationFileName(2, 250, 10, 0, 4), packet);
    RunContext run(Platform{files, clock, console, userBreak, machine, programs});
    Configure(run);
    run.settings.ommmMode = true;
    SendPreparedPackets(run);
    EXPECT_EQ(FileThere("out/00fa000a.pnt/00000004.OUT"), c.takenOver) << c.what;
    EXPECT_EQ(FileThere(point), !c.takenOver) << c.what;
    EXPECT_EQ(FileThere("out/00fa0015.bsy"), !c.takenOver) << c.what;
  }
  EXPECT_EQ(LogWith("Taking over busy flag " + Path("out/00fa000a.pnt/00000004.bsy") +
                    " left before the machine started")
                .size(),
            2u);
  EXPECT_EQ(LogWith("Removed busy flag " + Path("out/00fa0015.bsy") + " left before the machine started").size(), 2u);
}

TEST_F(PlainPassTest, WorkPacketsOfAKilledPassBecomePreparedPacketsAgain) {
  // One killed before its end word, one after; a prepared packet for the
  // second has been started since.
  WriteFile("arc/VN_Work/Z5140233.PKT", Packet(2, 250, 20, 1, "x"));
  WriteFile("arc/VN_Work/C5140234.PKT", Packet(2, 250, 21, 1, "y", true));
  Prepare(2, 250, 21, 1, "later", 1);
  WriteFile("out/vn00FA0014OUT.tmp", "half a merge");
  SendPreparedPackets(ctx);
  EXPECT_EQ(Messages(ReadFile("out/00FA0014.OUT")), (Texts{"x1"}));
  // The recovered y1 goes behind the message prepared since. The list has no "torn", so the end
  // word that y already carried did not stay in the middle of the packet.
  EXPECT_EQ(Messages(ReadFile("out/00FA0015.CUT")), (Texts{"later1", "y1"}));
  EXPECT_EQ(Listing("out"), (Texts{"00FA0014.OUT", "00FA0015.CUT"}));
}

class AttachPassTest : public OutboundFixture {
 protected:
  // The attach message to 2:250/node.
  std::string AttachTo(int node) {
    // Byte 166 is the low byte of the destination node, enough for the small node numbers used
    // here. The result is empty when no message matches.
    for (const std::string& name : Listing("mail")) {
      std::string message = ReadFile("mail/" + name);
      if (message.size() > 190 && static_cast<std::uint8_t>(message[166]) == node) return message;
    }
    return {};
  }
  static unsigned Attribute(const std::string& message) {
    return static_cast<std::uint8_t>(message[186]) | static_cast<std::uint8_t>(message[187]) << 8;
  }
  static std::string Subject(const std::string& message) {
    // The subject field starts at byte 72 and holds the path of the attached file. The message
    // must not be empty: substr throws when 72 lies beyond the end.
    return message.substr(72, message.find('\0', 72) - 72);
  }
};

TEST_F(AttachPassTest, EachPacketGetsAUniqueNameAndAnAttachMessage) {
  Prepare(2, 250, 20, 1, "a");
  Prepare(2, 250, 21, 1, "b", 9);
  SendPreparedPackets(ctx);
  Texts packets = Listing("out");
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_NE(packets[0], packets[1]);
  Texts messages = Listing("mail");
  ASSERT_EQ(messages, (Texts{"1.MSG", "2.MSG"}));
  std::string normal = AttachTo(20), hold = AttachTo(21);
  std::string subject = normal.substr(72, normal.find('\0', 72) - 72);
  EXPECT_EQ(subject.substr(0, out.size()), out);
  // The subject is a full path, while ReadFile takes one below dir, so the leading dir is cut off.
  EXPECT_EQ(Messages(ReadFile(subject.substr(dir.size()))), (Texts{"a1"}));
  EXPECT_EQ(normal.substr(0, 8), std::string("ARCmail") + '\0');
  // Private, file attached, kill when sent and local; the packet prepared with flavour 9 has the
  // hold bit, 512, as well.
  EXPECT_EQ(Attribute(normal), 1u | 16u | 128u | 256u);
  EXPECT_EQ(Attribute(hold), 1u | 16u | 128u | 256u | 512u);
}

TEST_F(AttachPassTest, CleanupDeletesSentPacketsAndFeedsAnnouncedOnes) {
  Prepare(2, 250, 20, 1, "a");
  Prepare(2, 250, 21, 1, "b");
  SendPreparedPackets(ctx);
  // The mailer sent the packet of 250/21 and killed its message.
  std::string sentPacket = Subject(AttachTo(21));
  for (const std::string& name : Listing("mail")) {
    if (ReadFile("mail/" + name) == AttachTo(21)) std::filesystem::remove(Path("mail/" + name));
  }
  Prepare(2, 250, 20, 1, "a-later");
  Prepare(2, 250, 21, 1, "b-later");
  SendPreparedPackets(ctx);
  EXPECT_FALSE(FileThere(sentPacket.substr(dir.size())));
  // The announced packet of 250/20 stays as it is; the later one goes beside it.
  Texts to20;
  for (const std::string& name : Listing("mail")) {
    std::string message = ReadFile("mail/" + name);
    if (message.size() > 190 && static_cast<std::uint8_t>(message[166]) == 20) {
      for (const std::string& m : Messages(ReadFile(Subject(message).substr(dir.size())))) to20.push_back(m);
    }
  }
  std::sort(to20.begin(), to20.end());
  EXPECT_EQ(to20, (Texts{"a-later1", "a1"}));
  EXPECT_EQ(Messages(ReadFile(Subject(AttachTo(21)).substr(dir.size()))), (Texts{"b-later1"}));
  EXPECT_EQ(Listing("out").size(), 3u);
}

TEST_F(AttachPassTest, UnreadableMessageFileLeavesWaitingPacketsAlone) {
  WriteFile("out/Z5140000.PKT", Packet(2, 250, 20, 1, "w", true));
  // Too short to be a message. It might have named the packet above, so the pass may not conclude
  // that the packet was sent.
  WriteFile("mail/7.MSG", "short");
  SendPreparedPackets(ctx);
  EXPECT_TRUE(FileThere("out/Z5140000.PKT"));
}

TEST_F(AttachPassTest, PacketNamesNeverRepeatWhenTheClockGoesBack) {
  std::set<std::string> names;
  // Each round uses another node and an hour earlier than the last, so the clock alone could not
  // keep the packet names apart.
  for (int round = 0; round < 3; ++round) {
    Prepare(2, 250, static_cast<std::int16_t>(20 + round), 1);
    SendPreparedPackets(ctx);
    ClockReading earlier = clock.Now();
    earlier.hour -= 1;
    clock.Set(earlier);
    ctx.outbound.lastPacketTime = 0;  // a fresh run reads it back from disk
  }
  for (const std::string& name : Listing("out")) names.insert(name);
  // A repeated name would leave fewer than three files.
  EXPECT_EQ(names.size(), 3u);
}

}  // namespace

namespace {

// Answers the lookup of one directory with an I/O error, as a disk that
// cannot read its parent would.
class UnreadableOutbound : public ForwardingFileSystem {
 public:
  UnreadableOutbound(FileSystem& base, std::string prefix) : ForwardingFileSystem(base), prefix_(std::move(prefix)) {}
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override {
    if (pattern == prefix_) return IoFail(DosError::HardwareFailure, pattern);
    return ForwardingFileSystem::FindFiles(pattern, found);
  }

 private:
  std::string prefix_;
};

TEST_F(PlainPassTest, OutboundThatCannotBeReadEndsTheRunAndKeepsThePacket) {
  std::string prepared = Prepare(2, 250, 20, 2, "a");
  UnreadableOutbound fs(files, Path("out"));
  RunContext run(Platform{fs, clock, console, userBreak, RealSystem(), programs});
  Configure(run);
  run.settings.ommmMode = true;
  EXPECT_NE(TerminationOf([&] { SendPreparedPackets(run); }), 0);
  // A lookup error is no missing directory: nothing becomes a bad packet.
  EXPECT_EQ(Listing("in"), (Texts{}));
  EXPECT_FALSE(FileThere("in/BadPkt.000"));
}

}  // namespace

namespace {

TEST_F(PlainPassTest, PreparedPacketWithoutAWholeHeaderIsDeletedNotSent) {
  for (int size : {0, 30, 57}) {
    std::string name = DestinationFileName(2, 250, 20, 0);
    WriteFile("arc/VN_Pkts/" + name, std::string(static_cast<std::size_t>(size), '\1'));
    SendPreparedPackets(ctx);
    EXPECT_FALSE(FileThere("out/00FA0014.OUT")) << size;
    EXPECT_FALSE(FileThere("arc/VN_Pkts/" + name)) << size;
    EXPECT_TRUE(Listing("arc/VN_Work").empty()) << size;
    EXPECT_EQ(LogWith("holds no whole header").size(), 1u) << size;
    WriteFile("Varno.log", "");
  }
}

}  // namespace
