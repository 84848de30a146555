/*
 * Runs the netmail scan on a small node laid out on disk and checks what it leaves behind. A test
 * hands its local messages to StartNode, calls Scan, then compares the working packet, the stored
 * headers, the users' credits or the screen text with what it expects. Packets, headers and
 * credits are read back from the files, not from the run's memory. StartNode must come first,
 * because the settings and the attached-files handler belong to the run it creates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/NetmailScan.h"
#include "export/ScanFixture.h"
#include "foundation/Address.h"
#include "foundation/Bits.h"

namespace {

// Stands in for the outbound's Send attached files: notes the call and
// rewrites the subject to the bare names, as the outbound does.
class RecordingAttachments : public AttachedFiles {
 public:
  // Notes the subject before rewriting it, so calls holds the paths as the scan passed them, for
  // example "2:250/20.0 /up/A.ZIP B.ARC 0" with point 0 and flavour 0.
  void SendAttachedFiles(RunContext& ctx, const LinkEntry& to, std::uint8_t flavour, bool) override {
    calls.push_back(AddressText({to.zone, to.net, to.node, to.point}) + " " +
                    FieldText(ctx.message.header.subject) + " " + std::to_string(flavour));
    SetFieldText(ctx.message.header.subject, "A.ZIP B.ARC ");
  }
  void WriteFileRequest(RunContext&, const LinkEntry&) override {}
  void HandOut(RunContext&, const std::string&) override {}
  std::vector<std::string> calls;
};

class NetmailScanTest : public ScanFixture {
 protected:
  // Sets the switches on each call, since StartNode makes a fresh run that reads its settings
  // anew.
  void Scan(bool ommm = false) {
    run().settings.netExport = true;
    run().settings.netPacket = true;
    run().settings.ommmMode = ommm;
    NetmailScan(run());
  }
  static bool Waiting(const HudsonHeader& h) { return TestByteBit(h.msgAttr, kMsgAttrNetmailWaiting); }
  std::string Users() const { return ReadFile("bbs/USERS.BBS"); }
};

// The literal is split after \x01 because a hex escape takes in all hex digits that follow:
// joined, the E of Exported would become part of it.
const char kNote[] = "\r\n\x01" "Exported: VarnoH 1.16@ 2:250/10.0 03-05-07 14:02:33\r\n";

TEST_F(NetmailScanTest, NetmailIsPackedMarkedSentAndItsWriterDebited) {
  const std::vector<std::pair<std::string, std::int16_t>> kUsers = {{"Joe", 7}, {"Jane Sysop", 100}};
  StartNode({LocalNet(1, 2, 250, 20, "Jane Sysop", 5)}, kUsers);
  WriteFile("bbs/NETMAIL.BBS", IndexFile({0}));
  Scan();

  std::vector<PackedCopy> copies = PacketFor(2, 250, 20);
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(20, copies[0].destNode);
  EXPECT_EQ(250, copies[0].destNet);
  EXPECT_EQ(10, copies[0].origNode);
  EXPECT_EQ("Jane Sysop", copies[0].from);
  EXPECT_EQ(std::string("Hello there.\r") + kNote, copies[0].body);

  HudsonHeader h = StoredHeader(0);
  EXPECT_FALSE(Waiting(h));
  EXPECT_TRUE(TestByteBit(h.netAttr, kNetAttrSent));
  EXPECT_FALSE(TestByteBit(h.msgAttr, kMsgAttrDeleted));
  EXPECT_EQ(2, h.destZone);
  EXPECT_EQ(2, h.origZone);
  EXPECT_EQ(10, h.origNode);
  // Joe stands first with another credit, so this shows that the writer's own record is charged:
  // record 1 goes from 100 to 95 while record 0 keeps its 7.
  EXPECT_EQ(95, CreditOf(Users(), 1));
  EXPECT_EQ(7, CreditOf(Users(), 0));
  EXPECT_TRUE(run().run.mailTossed);
  EXPECT_NE(std::string::npos, Screen().find("(1) - Exported - ")) << Screen();
  EXPECT_NE(std::string::npos, Screen().find(" Debiting Jane Sysop for 5 credits\n")) << Screen();
  EXPECT_FALSE(FileThere("bbs/NETMAIL.BBS"));

  // Nothing waits any more: a second scan exports nothing.
  Scan();
  EXPECT_EQ(1u, PacketFor(2, 250, 20).size());
  EXPECT_EQ(95, CreditOf(Users(), 1));
}

TEST_F(NetmailScanTest, FlavourComesFromTheCrashBitNeverFromThePrivateBit) {
  LocalMessage privateOnly = LocalNet(1, 2, 250, 20, "Joe", 0);
  privateOnly.msgAttr |= 1u << kMsgAttrPrivate;
  LocalMessage crash = LocalNet(1, 2, 250, 21, "Joe", 0);
  crash.netAttr |= 1u << kNetAttrCrash;
  const struct {
    bool ommm;
    std::size_t privateNormal, crashPacket, mailFiles;
  } kCases[] = {
      {true, 1, 1, 0},   // the crash bit chooses the crash packet
      {false, 1, 0, 1},  // without OMMM the crash copy is left for the mailer in MailPath
  };
  for (const auto& c : kCases) {
    StartNode({privateOnly, crash});
    // Packets and mail files of the previous case would be counted again, so they go before the
    // scan. The directory out/VN_Pkts cannot be removed while it holds files, hence its own loop.
    for (const std::string& name : FilesIn("mail")) std::remove((dir + "mail/" + name).c_str());
    for (const std::string& name : FilesIn("out")) std::remove((dir + "out/" + name).c_str());
    for (const std::string& name : FilesIn("out/VN_Pkts")) std::remove((dir + "out/VN_Pkts/" + name).c_str());
    Scan(c.ommm);
    StopNode();
    EXPECT_EQ(c.privateNormal, PacketFor(2, 250, 20, 0).size()) << "OMMM " << c.ommm;
    EXPECT_EQ(0u, PacketFor(2, 250, 20, 1).size()) << "OMMM " << c.ommm;
    EXPECT_EQ(c.crashPacket, PacketFor(2, 250, 21, 1).size()) << "OMMM " << c.ommm;
    EXPECT_EQ(c.mailFiles, FilesIn("mail").size()) << "OMMM " << c.ommm;
  }
}

TEST_F(NetmailScanTest, KillAfterSendingIsDeletedOnceSent) {
  LocalMessage kill = LocalNet(1, 2, 250, 20, "Joe", 0);
  // The sent bit is set before the scan, so the message must go out on its waiting bit alone; the
  // kill bit then leads to the deleted mark.
  kill.netAttr |= (1u << kNetAttrKillSent) | (1u << kNetAttrSent);
  StartNode({kill});
  Scan();
  HudsonHeader h = StoredHeader(0);
  EXPECT_TRUE(TestByteBit(h.msgAttr, kMsgAttrDeleted));
  EXPECT_TRUE(TestByteBit(h.netAttr, kNetAttrSent));
  EXPECT_FALSE(Waiting(h));
  EXPECT_EQ(1u, PacketFor(2, 250, 20).size());
}

TEST_F(NetmailScanTest, PointOfOursStoredUnderItsPointNet) {
  // 2:250/10.7 is also known as 900/7; the board stores it that way.
  StartNode({LocalNet(1, 2, 900, 7, "Joe", 0)}, {}, "NODE 2:250/10.900/0\r\n");
  Scan();
  EXPECT_NE(std::string::npos, Screen().find("(2:250/10.7)")) << Screen();
  // The screen shows the point address, but the packet and the stored header keep 900/7.
  std::vector<PackedCopy> copies = PacketFor(2, 900, 7);
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ(900, copies[0].destNet);
  EXPECT_EQ(7, copies[0].destNode);
  HudsonHeader h = StoredHeader(0);
  EXPECT_EQ(900, h.destNet);
  EXPECT_EQ(7, h.destNode);
}

TEST_F(NetmailScanTest, ZoneZeroIsOurPrimaryZone) {
  StartNode({LocalNet(1, 0, 250, 20, "Joe", 0)});
  Scan();
  EXPECT_EQ(1u, PacketFor(2, 250, 20).size());
  EXPECT_TRUE(PacketFor(0, 250, 20).empty());
  EXPECT_EQ(2, StoredHeader(0).destZone);
}

TEST_F(NetmailScanTest, UsersFileOfBrokenRecordsDebitsNoOne) {
  StartNode({LocalNet(1, 2, 250, 20, "Jane Sysop", 5)});
  // Two extra bytes leave the file with a broken last record. It is written after StartNode, which
  // lays a USERS.BBS of its own. The message must still leave, uncharged, and the file must stay
  // the same byte for byte.
  std::string broken = UsersFile({{"Jane Sysop", 100}}) + "xy";
  WriteFile("bbs/USERS.BBS", broken);
  Scan();
  EXPECT_EQ(broken, Users());
  EXPECT_FALSE(Waiting(StoredHeader(0)));
  EXPECT_EQ(std::string::npos, Screen().find("Debiting"));
}

TEST_F(NetmailScanTest, DamagedTextIsSkippedAndStaysWaiting) {
  LocalMessage damaged = LocalNet(1, 2, 250, 20, "Joe", 0);
  damaged.damaged = true;
  StartNode({damaged, LocalNet(1, 2, 250, 21, "Joe", 0)});
  Scan();
  // Record 0 keeps its waiting bit for a later scan, and its damage does not stop record 1.
  EXPECT_TRUE(Waiting(StoredHeader(0)));
  EXPECT_FALSE(Waiting(StoredHeader(1)));
  EXPECT_TRUE(PacketFor(2, 250, 20).empty());
  EXPECT_EQ(1u, PacketFor(2, 250, 21).size());
}

TEST_F(NetmailScanTest, AttachedFilesAreAnnouncedOnceAndTheCopyIsNoLongerAnAttach) {
  LocalMessage attach = LocalNet(1, 2, 250, 20, "Joe", 0);
  attach.netAttr |= 1u << kNetAttrFileAttached;
  attach.subject = "/up/A.ZIP B.ARC";
  StartNode({attach});
  RecordingAttachments attachments;
  run().attachedFiles = &attachments;
  Scan();
  // Nothing waits by the second scan; a repeated announcement would add another entry to calls.
  Scan();

  EXPECT_EQ((std::vector<std::string>{"2:250/20.0 /up/A.ZIP B.ARC 0"}), attachments.calls);
  std::vector<PackedCopy> copies = PacketFor(2, 250, 20);
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ("A.ZIP B.ARC ", copies[0].subject);
  // Bit 4 is the file-attach flag of a packed message. The copy loses it, while the stored header
  // below keeps its own flag and the full paths.
  EXPECT_EQ(0, copies[0].attribute & (1u << 4));
  EXPECT_TRUE(FilesIn("mail").empty());
  HudsonHeader h = StoredHeader(0);
  EXPECT_EQ("/up/A.ZIP B.ARC", std::string(h.subject.view()));
  EXPECT_TRUE(TestByteBit(h.netAttr, kNetAttrFileAttached));
}

}  // namespace
