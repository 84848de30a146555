#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "message/SeenByPath.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "packet/WorkingPacket.h"
#include "run/PointNetMap.h"
#include "run/StoredMessage.h"
#include "support/PeerProgram.h"
#include "support/ProcessRunner.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kCrashmail = "/usr/bin/crashmail";

// Debian's crashmail as our link 2:250/20 tosses echomail and netmail that
// our packet writer prepared and our outbound handed its mailer: the packet
// of an attach-mode plain pass, and arj and arc bundles of the archive pass
// (two passes into one bundle), which it unpacks with the counterpart of the
// archiver that made them. (CrashmailPeerTest has the merged OMMM packet
// and the zip bundle.)
class CrashmailOutboundTest : public OutboundFixture {
 protected:
  CrashmailOutboundTest() : run(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()}) {
    Configure(run);
    peer = MakeDir("peer");
    for (const char* d : {"peer/in", "peer/out", "peer/tmp", "peer/pkt", "peer/echo", "peer/net", "peer/bad"}) {
      MakeDir(d);
    }
  }

  // Writes one echomail of OUR.ECHO and one netmail from us (2:250/10) to
  // 2:250/20 into its prepared packet, through our packet writer.
  void PrepareMail(const std::string& tag) {
    MessageRecord& m = run.message;
    ResetMessage(m);
    m.areaTag = "OUR.ECHO";
    SetFieldText(m.header.date, "05 Mar 07  14:02:33");
    SetFieldText(m.header.to, "All");
    SetFieldText(m.header.from, "Joe Sender");
    SetFieldText(m.header.subject, "Echo " + tag);
    SetMessageText(m.text, "\x01MSGID: 2:250/10 " + tag + "\rEcho text " + tag +
                               "\r--- x\r * Origin: Our node (2:250/10)\rSEEN-BY: 250/10 20\r\x01PATH: 250/10\r");
    m.origin = MakeAddress(2, 250, 10, 0, 0);
    m.destination = MakeAddress(2, 250, 20, 0, 0);
    SplitTail(run, m, false);
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(run, m, 0));

    ResetMessage(m);
    SetFieldText(m.header.date, "05 Mar 07  14:02:34");
    SetFieldText(m.header.to, "Peer Sysop");
    SetFieldText(m.header.from, "Joe Sender");
    SetFieldText(m.header.subject, "Net " + tag);
    m.header.attribute = 1;  // private
    SetMessageText(m.text, "\x01MSGID: 2:250/10 n" + tag + "\rNet text " + tag + "\r");
    m.origin = MakeAddress(2, 250, 10, 0, 0);
    m.destination = MakeAddress(2, 250, 20, 0, 0);
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(run, m, 0));
    ResetMessage(m);
  }

  // crashmail tosses its inbound; the subject and body of every message it
  // stored, per area, sorted by subject. Its exit code and log must show no
  // error.
  struct Tossed {
    Texts echo, net, bad;
  };
  Tossed TossAtPeer(const std::string& packerLines = "") {
    const std::string p = peer;
    WriteFile("peer/crashmail.prefs",
              "SYSOP \"Peer Sysop\"\nLOGFILE \"" + p + "log\"\nLOGLEVEL 6\nDUPEFILE \"" + p + "dupes\" 200\n"
              "DUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "in\"\nOUTBOUND \"" + p + "out\"\nTEMPDIR \"" + p +
              "tmp\"\nCREATEPKTDIR \"" + p + "pkt\"\nPACKETDIR \"" + p + "pkt\"\nSTATSFILE \"" + p + "stats\"\n" +
              packerLines + "AKA 2:250/20\nDOMAIN \"FidoNet\"\nNODE 2:250/10 \"\" \"\"\n"
              "NETMAIL \"NETMAIL\" 2:250/20 MSG \"" + p + "net\"\nAREA \"BAD\" 2:250/20 MSG \"" + p + "bad\"\n"
              "AREA \"OUR.ECHO\" 2:250/20 MSG \"" + p + "echo\"\nEXPORT 2:250/10\n");
    int code = RunPeer(kCrashmail, {"SETTINGS", p + "crashmail.prefs", "TOSS"}, dir, p + "output", 60);
    std::string log = ReadFile("peer/log");
    EXPECT_EQ(0, code) << ReadFile("peer/output") << log;
    for (const char* word : {"rror", "nknown", "ailed", "nvalid", "ecurity"}) {
      EXPECT_EQ(std::string::npos, log.find(word)) << word << " in crashmail's log:\n" << log;
    }
    EXPECT_NE(std::string::npos, log.find("Bad messages:      0   Duplicate messages:      0")) << log;
    EXPECT_TRUE(Listing("peer/in").empty()) << "crashmail left files in its inbound\n" << log;
    return Tossed{Stored("peer/echo"), Stored("peer/net"), Stored("peer/bad")};
  }

  Texts Stored(const std::string& directory) {
    Texts messages;
    for (const std::string& name : Listing(directory)) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
      const std::string bytes = ReadFile(directory + "/" + name);
      if (bytes.size() < 190) continue;
      // Its header fields carry bytes behind their NUL.
      std::string subject = bytes.substr(72, 72);
      subject = subject.substr(0, subject.find('\0'));
      std::string body = bytes.substr(190);
      body = body.substr(0, body.find('\0'));
      for (const char* text : {"Echo text ", "Net text "}) {
        std::size_t at = body.find(text);
        if (at != std::string::npos) subject += "|" + body.substr(at, body.find('\r', at) - at);
      }
      messages.push_back(subject);
    }
    std::sort(messages.begin(), messages.end());
    return messages;
  }

  RunContext run;
  std::string peer;
};

TEST_F(CrashmailOutboundTest, TossesTheAttachedPacketOfThePlainPass) {
  if (!PeerInstalled(kCrashmail)) GTEST_SKIP() << "crashmail is not installed";
  PrepareMail("a");
  SendPreparedPackets(run);
  Texts packets = Listing("out");
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_EQ(packets[0].substr(packets[0].size() - 4), ".PKT");
  EXPECT_EQ(Listing("mail").size(), 1u);  // its attach message
  std::filesystem::copy_file(Path("out/" + packets[0]), Path("peer/in/" + packets[0]));
  Tossed t = TossAtPeer();
  EXPECT_EQ(t.echo, Texts{"Echo a|Echo text a"});
  EXPECT_EQ(t.net, Texts{"Net a|Net text a"});
}

struct Packer {
  const char* program;  // as installed in /usr/bin
  const char* arcCommand;
  const char* crashmailPacker;  // its PACKER line
};

class CrashmailBundleTest : public CrashmailOutboundTest, public ::testing::WithParamInterface<Packer> {};

TEST_P(CrashmailBundleTest, UnpacksAndTossesTheBundleOfTheArchivePass) {
  const Packer& packer = GetParam();
  if (!PeerInstalled(kCrashmail)) GTEST_SKIP() << "crashmail is not installed";
  if (!PeerInstalled(std::string("/usr/bin/") + packer.program)) GTEST_SKIP() << packer.program << " is not installed";
  run.settings.ommmMode = true;
  run.settings.pktArchive = true;
  run.settings.arcCommand = packer.arcCommand;
  PrepareMail("a");
  SendPreparedPackets(run);
  PrepareMail("b");
  SendPreparedPackets(run);  // into the same bundle, still announced
  ASSERT_EQ(Listing("out"), (Texts{"0000FFF6.MO0", "00FA0014.FLO"}));
  std::filesystem::copy_file(Path("out/0000FFF6.MO0"), Path("peer/in/0000fff6.mo0"));
  Tossed t = TossAtPeer(std::string(packer.crashmailPacker) + "\n");
  EXPECT_EQ(t.echo, (Texts{"Echo a|Echo text a", "Echo b|Echo text b"})) << packer.program;
  EXPECT_EQ(t.net, (Texts{"Net a|Net text a", "Net b|Net text b"})) << packer.program;
  EXPECT_TRUE(t.bad.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Debian, CrashmailBundleTest,
    ::testing::Values(
        Packer{"arj", "arj a -e -y %A %F", "PACKER \"ARJ\" \"/usr/bin/arj a -e -y %a %f\" \"/usr/bin/arj e -y %a\" \"$60$ea\""},
        Packer{"arc", "arc a %A %F", "PACKER \"ARC\" \"/usr/bin/arc a %a %f\" \"/usr/bin/arc x %a\" \"$1a\""}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
