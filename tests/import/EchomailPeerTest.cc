/*
 * Feeds echomail packed by our code to a separate tosser and compares what that program stores
 * with what was sent. The fixture sets up node 2:200/100 with one echo area. Each call of Forward
 * adds a message to the working packet for the link, and TossAtPeer then closes a copy, runs the
 * peer on it and reads its message files back. Without the peer program the test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "message/SeenByPath.h"
#include "route/Forward.h"
#include "run/AreaList.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"

namespace {

constexpr const char* kCrashmail = "/usr/bin/crashmail";

// Debian's crashmail, as the node 2:200/300 that we feed, tosses our working
// packets (closed with the end word, as the outbound will) into its *.msg
// areas, and what it stores is compared with what we sent.
class EchomailPeerTest : public RunFixture {
 protected:
  EchomailPeerTest() {
    ParseSetting(ctx, "NODE 2:200/100", kControlFilePrefix);
    ctx.settings.archivePath = MakeDir("arc");
    ctx.settings.echoPacket = true;
    // The area has two links, but only the packet for 2:200/300 is read back. The zone 3 link does
    // not appear in the SEEN-BY lines expected below.
    std::string line = "1 TEST.ECHO 2:200/300 3:10/1";
    AddAreaLine(ctx, line, 2, 3);
    BuildPointNetMap(ctx);
  }

  bool PeerReady() {
    if (std::filesystem::exists(kCrashmail)) return true;
    // With the variable set, a missing program counts as a failure. The caller still skips the
    // rest, but the failure already recorded stands.
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "crashmail is not installed";
    return false;
  }

  void Forward(const std::string& from, const std::string& subject, const std::string& body) {
    MessageRecord& m = ctx.message;
    // The record belongs to the context and is used again for each message, so what the last one
    // left is cleared first.
    ResetMessage(m);
    m.areaTag = "TEST.ECHO";
    SetFieldText(m.header.date, "05 Mar 07  14:02:33");
    SetFieldText(m.header.to, "All");
    SetFieldText(m.header.from, from);
    SetFieldText(m.header.subject, subject);
    SetMessageText(m.text, body);
    m.origin = MakeAddress(2, 200, 5, 0, 0);
    m.destination = MakeAddress(2, 200, 100, 0, 0);
    SplitTail(ctx, m, false);
    // The lookup below takes no tag of its own and goes by this field. Its result is used without
    // a check, which relies on the area added in the constructor.
    ctx.areas.currentTag = "TEST.ECHO";
    ForwardEchomailToAreaLinks(ctx, *FindAreaByTag(ctx.areas), false);
  }

  // Runs crashmail on the working packet for 2:200/300 and returns its
  // messages in the echo area, as header name fields and body.
  std::vector<std::string> TossAtPeer() {
    const std::string inbound = MakeDir("peer/in");
    for (const char* d : {"peer/out", "peer/tmp", "peer/pkt", "peer/echo", "peer/net", "peer/bad"}) MakeDir(d);
    std::string packet = ReadFile("arc/VN_Pkts/" + DestinationFileName(2, 200, 300, 0));
    // The working packet is still open for more messages. Two zero bytes are the end word, added
    // here to the copy given to the peer.
    packet += std::string(2, '\0');
    WriteFile("peer/in/00000001.pkt", packet);
    const std::string p = dir + "peer/";
    WriteFile("peer/crashmail.prefs",
              "SYSOP \"Peer\"\nLOGFILE \"" + p + "log\"\nLOGLEVEL 6\nDUPEFILE \"" + p + "dupes\" 200\n"
              "DUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "in\"\nOUTBOUND \"" + p + "out\"\nTEMPDIR \"" + p +
              "tmp\"\nCREATEPKTDIR \"" + p + "pkt\"\nPACKETDIR \"" + p + "pkt\"\nSTATSFILE \"" + p +
              "stats\"\nIMPORTSEENBY\nAKA 2:200/300\nDOMAIN \"FidoNet\"\nNODE 2:200/100 \"\" \"\"\n"
              "NETMAIL \"NETMAIL\" 2:200/300 MSG \"" + p + "net\"\nAREA \"BAD\" 2:200/300 MSG \"" + p + "bad\"\n"
              "AREA \"TEST.ECHO\" 2:200/300 MSG \"" + p + "echo\"\nEXPORT 2:200/100\n");
    ProcessResult r = RunProgram(kCrashmail, {"SETTINGS", p + "crashmail.prefs", "TOSS"}, dir);
    EXPECT_EQ(0, r.exitCode) << r.output << ReadFile("peer/log");
    std::vector<std::string> messages;
    // Looks at numbers 1 to 19 in rising order and passes over gaps, so the result follows the
    // peer's numbering.
    for (int n = 1; n < 20; ++n) {
      const std::string name = "peer/echo/" + std::to_string(n) + ".msg";
      if (!FileThere(name)) continue;
      const std::string bytes = ReadFile(name);
      // A message file starts with a 190-byte header; anything shorter has no text to read.
      if (bytes.size() < 190) continue;
      // Header fields have a fixed width and are padded after a zero byte: from at 0 and to at 36,
      // both 36 bytes, then the subject at 72 with 72 bytes. A field without a zero byte is taken
      // whole.
      auto field = [&](std::size_t at, std::size_t size) {
        std::string f = bytes.substr(at, size);
        return f.substr(0, f.find('\0'));
      };
      std::string body = bytes.substr(190);
      body = body.substr(0, body.find('\0'));
      messages.push_back(field(0, 36) + "|" + field(36, 36) + "|" + field(72, 72) + "|" + body);
    }
    return messages;
  }
};

TEST_F(EchomailPeerTest, TossesOurWorkingPacketWithTheSameMessagesSeenByAndPath) {
  if (!PeerReady()) GTEST_SKIP() << "crashmail is not installed";
  // The two messages differ on purpose: this one has a tear line and two nodes in SEEN-BY, the
  // second has neither. Our side adds 100 to PATH and both 100 and 300 to SEEN-BY, so "200/5 7"
  // becomes "200/5 7 100 300".
  Forward("Joe", "First", "Hello there\r--- x\r * Origin: A BBS (2:200/5)\rSEEN-BY: 200/5 7\r\x01PATH: 200/5\r");
  Forward("Ann", "Second", "Line\r * Origin: B BBS (2:200/5)\rSEEN-BY: 200/5\r\x01PATH: 200/5\r");
  const std::vector<std::string> messages = TossAtPeer();
  // It keeps our SEEN-BY (the link already in it) and adds itself to PATH.
  EXPECT_EQ((std::vector<std::string>{
                "Joe|All|First|Hello there\r--- x\r * Origin: A BBS (2:200/5)\rSEEN-BY: 200/5 7 100 300\r"
                "\x01PATH: 200/5 100 300\r",
                "Ann|All|Second|Line\r * Origin: B BBS (2:200/5)\rSEEN-BY: 200/5 100 300\r\x01PATH: 200/5 100 300\r"}),
            messages)
      << ReadFile("peer/log");
}

}  // namespace
