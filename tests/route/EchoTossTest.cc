/*
 * Tosses echomail one message at a time through CheckAndTossEchomail and compares the packets it
 * leaves under arc/VN_Pkts. The fixture's constructor sets our addresses and the area links; Toss
 * fills the shared ctx.message and selects the area, and Packet and AddressLinesOf turn the result
 * into text to compare. Signatures and packets stay in place between two Toss calls of one test,
 * which the duplicate test depends on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "route/EchoToss.h"
#include "route/Forward.h"
#include "run/AreaList.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "signatures/SignatureFixture.h"

namespace {

// The SEEN-BY and PATH lines of every message in a packet, one text per
// message.
std::vector<std::string> AddressLinesOf(const std::string& packet) {
  // Each entry runs from SEEN-BY to the NUL that ends the message, so the PATH line comes with it.
  // Without a NUL, end is npos: the rest of the packet is taken and the next find ends the loop.
  std::vector<std::string> found;
  std::size_t at = 0;
  while ((at = packet.find("SEEN-BY:", at)) != std::string::npos) {
    const std::size_t end = packet.find('\0', at);
    found.push_back(packet.substr(at, end - at));
    at = end;
  }
  return found;
}

class EchoTossTest : public SignatureFixture {
 protected:
  // The map is built last, when both our addresses and the area links are there. In ECHO1 the C
  // counts for 500 alone: its packet is looked up with flavour 1, that of 3:10/1 after it with 0.
  explicit EchoTossTest(const std::string& node = "2:200/100 2:200/101") {
    ParseSetting(ctx, "NODE " + node, kControlFilePrefix);
    ctx.settings.archivePath = MakeDir("arc");
    ctx.settings.echoPacket = true;
    std::string line = "1 ECHO1 2:200/300 400 C500 3:10/1";
    AddAreaLine(ctx, line, 2, 3);
    line = "P ECHO2 2:200/400";
    AddAreaLine(ctx, line, 2, 3);
    line = "P ECHO3 2:200/400 500 2:300/7 2:200/100.7 3:10/1";
    AddAreaLine(ctx, line, 2, 3);
    BuildPointNetMap(ctx);
  }

  void Toss(const std::string& tag, const std::string& body) {
    MessageRecord& m = ctx.message;
    ResetMessage(m);
    m.areaTag = tag;
    SetFieldText(m.header.date, "05 Mar 07  14:02:33");
    SetFieldText(m.header.to, "All");
    SetFieldText(m.header.from, "Joe");
    SetFieldText(m.header.subject, "Hi");
    SetMessageText(m.text, body);
    m.origin = MakeAddress(2, 200, 300, 0, 0);
    m.destination = MakeAddress(2, 200, 100, 0, 0);
    ctx.areas.currentTag = tag;
    // The lookup goes by currentTag, so the tag is set just before. A failed ASSERT returns from
    // Toss only; the calling test goes on, with nothing tossed.
    ASSERT_NE(nullptr, FindAreaByTag(ctx.areas));
    CheckAndTossEchomail(ctx, false);
  }

  // No packet reads as an empty string, which is how the tests say that a link got nothing. The
  // flavour is part of the name asked for, so it has to be the link's own.
  std::string Packet(int zone, int net, int node, std::uint8_t flavour = 0) {
    const std::string name = "arc/VN_Pkts/" + DestinationFileName(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                                                          static_cast<std::int16_t>(node), flavour);
    return FileThere(name) ? ReadFile(name) : "";
  }

  static constexpr const char* kBody =
      "Hello\r * Origin: x (2:200/300)\rSEEN-BY: 200/300 100\r\x01PATH: 200/300\r";
};

// In zone 2 the lists gain our two addresses and the zone's links, and PATH gains 100. For zone 3
// the SEEN-BYs that came in are dropped, while PATH is kept whole.
TEST_F(EchoTossTest, EachLinkNotInSeenByGetsOneCopyWithItsOwnLists) {
  Toss("ECHO1", kBody);
  EXPECT_TRUE(ctx.run.echoTossed);
  EXPECT_EQ("", Packet(2, 200, 300));  // it listed itself
  EXPECT_EQ((std::vector<std::string>{"SEEN-BY: 200/100 101 300 400 500\r\x01PATH: 200/300 100\r"}),
            AddressLinesOf(Packet(2, 200, 400)));
  EXPECT_EQ((std::vector<std::string>{"SEEN-BY: 200/100 101 300 400 500\r\x01PATH: 200/300 100\r"}),
            AddressLinesOf(Packet(2, 200, 500, 1)));
  // Zone 3, where we have no address: our first one goes in by its net.
  EXPECT_EQ((std::vector<std::string>{"SEEN-BY: 10/1 200/100\r\x01PATH: 200/300 100\r"}),
            AddressLinesOf(Packet(3, 10, 1)));
  EXPECT_EQ(std::string::npos, Packet(3, 10, 1).find("INTL"));  // echomail in a packet never has one
  // The text starts with a NUL, so its length must be given: 12 up to the first CR, 6 for Hello
  // and its CR, 25 for the origin line, 43 in all.
  EXPECT_NE(std::string::npos, Packet(2, 200, 400).find(std::string("\0AREA:ECHO1\rHello\r * Origin: x (2:200/300)\r", 43)));
  EXPECT_NE(0, ctx.message.header.attribute & 256);
}

// PATH already ends in 200/100, so another 100 is not added, but SEEN-BY still gains our addresses
// and the link.
TEST_F(EchoTossTest, PathIsNotExtendedWhenWeAreItsLastEntry) {
  Toss("ECHO2", "Hi\r * Origin: x (2:200/300)\rSEEN-BY: 200/300\r\x01PATH: 200/300 100\r");
  EXPECT_EQ((std::vector<std::string>{"SEEN-BY: 200/100 101 300 400\r\x01PATH: 200/300 100\r"}),
            AddressLinesOf(Packet(2, 200, 400)));
}

TEST_F(EchoTossTest, AMessageSeenByEveryLinkIsTossedButGoesNowhere) {
  Toss("ECHO2", "Hi\r * Origin: x (2:200/300)\rSEEN-BY: 200/400\r");
  EXPECT_TRUE(ctx.run.echoTossed);
  EXPECT_EQ("", Packet(2, 200, 400));
  // The signature is kept even though no link was left to send to.
  EXPECT_EQ(1u, AllSignatures().size());
}

TEST_F(EchoTossTest, TheSameMessageAgainIsADuplicateAndGoesNowhere) {
  Toss("ECHO1", kBody);
  const std::string before = Packet(2, 200, 400);
  const auto signatures = AllSignatures();
  ASSERT_EQ(1u, signatures.size());
  // The screen is emptied so that the line looked for below can only come from the second toss.
  console.Clear();
  Toss("ECHO1", kBody);
  EXPECT_EQ(before, Packet(2, 200, 400));
  EXPECT_EQ(signatures, AllSignatures());
  EXPECT_NE(std::string::npos, Screen().find(" [ECHO1] -- Duplicate Killed")) << Screen();
  EXPECT_EQ(0, ctx.message.text.length);
  // In another area the same message is new.
  Toss("ECHO2", kBody);
  EXPECT_EQ(2u, AllSignatures().size());
}

// Our 2:200/100 has point net 900; a second address in net 300.
class EchoTossTwoNetsTest : public EchoTossTest {
 protected:
  // The addresses have to go through the base constructor, since it builds the point net map.
  EchoTossTwoNetsTest() : EchoTossTest("2:200/100.900/0 2:300/1") {}
};

TEST_F(EchoTossTwoNetsTest, LinksOfOneAreaGetTheLinesOfTheirNetZoneAndPointNet) {
  Toss("ECHO3", kBody);
  // The link in net 300 sees us as 300/1 in both lines, the links in net 200 as 200/100. The point
  // gets only point net addresses in SEEN-BY, but the 200/300 that came in stays in its PATH.
  const struct { int zone, net, node; const char* lines; } kCopies[] = {
      {2, 200, 400, "SEEN-BY: 200/100 300 400 500 300/7\r\x01PATH: 200/300 100\r"},
      {2, 200, 500, "SEEN-BY: 200/100 300 400 500 300/7\r\x01PATH: 200/300 100\r"},
      {2, 300, 7, "SEEN-BY: 200/100 300 400 500 300/1 7\r\x01PATH: 200/300 300/1\r"},
      {2, 900, 7, "SEEN-BY: 900/0 7\r\x01PATH: 200/300 900/0\r"},  // our point, by its point net
      {3, 10, 1, "SEEN-BY: 10/1 200/100\r\x01PATH: 200/300 100\r"},
  };
  for (const auto& c : kCopies) {
    EXPECT_EQ(std::vector<std::string>{c.lines}, AddressLinesOf(Packet(c.zone, c.net, c.node)))
        << c.zone << ":" << c.net << "/" << c.node;
  }
}

TEST_F(EchoTossTest, ForwardToLinkFromTheBaseFacesEachLinkInItsOriginLine) {
  ResetMessage(ctx.message);
  ctx.message.areaTag = "ECHO1";
  SetMessageText(ctx.message.text, "Local\r * Origin: here (2:200/100)\r");
  ctx.message.destination = MakeAddress(2, 200, 100, 0, 0);
  ctx.message.header.attribute = 256;
  ctx.areas.currentTag = "ECHO1";
  FindAreaByTag(ctx.areas);
  CheckAndTossEchomail(ctx, true);
  EXPECT_NE(std::string::npos, Packet(3, 10, 1).find(" * Origin: here (2:200/100.0)\r\n"));
  EXPECT_EQ(std::string::npos, Packet(3, 10, 1).find("SEEN-BY: 200/300"));
  // The origin line is changed in the link's copy only; the message itself keeps the text it came
  // with.
  EXPECT_EQ(" * Origin: here (2:200/100)\r", ctx.message.tail);
}

}  // namespace
