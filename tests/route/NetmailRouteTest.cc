// Netmail routing by the ROUTE lines, through whole runs of varno on the
// sample node 2:250/10 (links 2:250/20, 21 and 30, which the area file
// flavours crash): which packet each netmail ends up in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/LocalBase.h"
#include "foundation/OutboundFileNames.h"
#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kRoutes =
    "ROUTE 2:250/20 2:250/99 2:250/98.* 2:250/10.*\r\n"
    "ROUTE 2:250/30 2:250/*\r\n"
    "ROUTE 2:250/21 2:251/* 3:*\r\n";

class NetmailRouteTest : public TossNodeFixture {
 protected:
  // Cutting at ARCHIVEPATH drops that line and all after it, so our own archive path replaces the
  // sample's and the lines under test come last.
  void UseControlLines(const std::string& lines) {
    ResetNode();
    WriteFile("VARNO.CTL", SampleControlFileOf() + "ARCHIVEPATH " + dir + "arc\r\nOMMM\r\n" + lines);
  }
  std::string SampleControlFileOf() {
    std::string control = ReadFile("VARNO.CTL");
    return control.substr(0, control.find("ARCHIVEPATH"));
  }

  // One netmail from `sender`'s packet (or our own, from MailPath, when the
  // sender is us) tossed with NF NP; the packets the run hands on.
  Texts Sent(const TestMail& mail, const MailAddress& sender) {
    // Only the node number is compared, so a sender with node 10 in any net would count as us.
    if (sender.node == 10) {
      WriteFile("mail/1.MSG", MessageFileOf(mail));
    } else {
      WriteFile("in/00000001.PKT", PacketOf(sender, {2, 250, 10, 0}, {mail}));
    }
    Toss({"PI", "NF", "NP"});
    Texts sent = SentPackets();
    // Our points' packets, in their node's point directory.
    for (const std::string& name : Names("out")) {
      // The length is tested first, as substr(8) throws on a shorter name. A directory
      // 00FA000A.pnt holding 00000004.OUT gives "250/10.4 OUT": four hex digits of net, four of
      // node, then eight of point in the packet's name.
      if (name.size() != 12 || name.substr(8) != ".pnt") continue;
      for (const std::string& packet : Names("out/" + name)) {
        sent.push_back(std::to_string(std::stoi(name.substr(0, 4), nullptr, 16)) + "/" +
                       std::to_string(std::stoi(name.substr(4, 4), nullptr, 16)) + "." +
                       std::to_string(std::stoi(packet.substr(0, 8), nullptr, 16)) + " " + packet.substr(9));
      }
    }
    return sent;
  }

  static TestMail To(MailAddress destination, std::string text = "Hello there\r") {
    TestMail mail;
    mail.destination = destination;
    mail.text = text;
    return mail;
  }

  bool LogHas(const std::string& part) { return ReadFile("Varno.log").find(part) != std::string::npos; }
};

TEST_F(NetmailRouteTest, FirstMatchingLineNeverBackToTheSenderAndNeverForLinksOrOwnPoints) {
  const MailAddress from20{2, 250, 20, 0}, from21{2, 250, 21, 0}, us{2, 250, 10, 0};
  // 2:251/1 fits only the line through 21, so when 21 itself brought it, it goes straight to
  // 251/1. Our point 10.4 fits 2:250/10.* in the first line and still is not routed. Mail routed
  // through 30 leaves as crash, mail addressed to 30 does not.
  const struct {
    const char* name;
    MailAddress destination;
    MailAddress sender;
    Texts sent;
  } kCases[] = {
      {"first line", {2, 250, 99, 0}, from21, {"250/20"}},
      {"points by .*", {2, 250, 98, 3}, from21, {"250/20"}},
      {"the node of a .* pattern", {2, 250, 98, 0}, from21, {"250/20"}},
      // 250/20 brought it: the next line that matches, with 30's flavour.
      {"not back to the sender", {2, 250, 99, 0}, from20, {"250/30 crash"}},
      {"later line", {2, 251, 1, 0}, from20, {"250/21"}},
      {"other zone", {3, 5, 5, 0}, from20, {"250/21"}},
      {"only line names the sender", {2, 251, 1, 0}, from21, {"251/1"}},
      {"no line matches", {2, 252, 1, 0}, from20, {"252/1"}},
      {"a link", {2, 250, 30, 0}, from20, {"250/30"}},
      {"a point of a link", {2, 250, 30, 2}, from20, {"250/30"}},
      {"our own point", {2, 250, 10, 4}, from20, {"250/10.4 OUT"}},
      {"our own mail", {2, 250, 99, 0}, us, {"250/20"}},
  };
  for (const auto& c : kCases) {
    // Every case starts on a node set up anew, because Sent returns whatever packets it finds, not
    // just those of its own mail.
    UseControlLines(kRoutes);
    TestMail mail = To(c.destination);
    mail.origin = c.sender;
    EXPECT_EQ(Sent(mail, c.sender), c.sent) << c.name << "\n" << ReadFile("Varno.log");
    EXPECT_EQ(0, Count("bad")) << c.name;
  }
}

TEST_F(NetmailRouteTest, RoutedCopiesKeepTheirAddressingLines) {
  UseControlLines(kRoutes);
  TestMail mail = To({3, 5, 5, 7});
  mail.origin = {2, 250, 20, 1};
  EXPECT_EQ(Sent(mail, {2, 250, 20, 0}), (Texts{"250/21"}));
  const std::string packet = SentTo(250, 21);
  // The packet is 21's, the packed message keeps the destination.
  EXPECT_EQ(21, static_cast<std::uint8_t>(packet[2]));
  // The bytes are the low and high halves of destination node 5 and origin net 250, neighbours in
  // the packed message header. The length 4 is needed because the text holds NULs.
  EXPECT_NE(packet.find(std::string("\x05\0\xFA\0", 4)), std::string::npos);
  // FMPT stands in a literal of its own because F is a hex digit and would be read as part of
  // \x01. INTL carries the addresses without points, destination first; the points 1 and 7 travel
  // in FMPT and TOPT.
  for (const char* line : {"\x01INTL 3:5/5 2:250/20\r", "\x01" "FMPT 1\r", "\x01TOPT 7\r", "\x01Via: Varno"}) {
    EXPECT_NE(packet.find(line), std::string::npos) << line << "\n" << packet;
  }
}

TEST_F(NetmailRouteTest, FlaggedMailGoesDirectAndLoopsGoToTheBadMessages) {
  const MailAddress us{2, 250, 10, 0}, from21{2, 250, 21, 0};
  const std::string via = "\x01Via 2:250/77 @20070305.100000 Other\r";
  std::string manyVias;
  // These lines name 2:250/77, not us, so only their number can stop the mail. All 21 are refused;
  // dropping the first by substr leaves 20, which still pass and are routed through 250/20.
  for (int i = 0; i < 21; ++i) manyVias += via;
  // The flagged cases go to 250/99 itself, although the first route line would send them through
  // 250/20. A loop gives no packet at all and one file in bad. The Via address 2:250/10 without a
  // point counts as ours too, and is logged as 10.0.
  const struct {
    const char* name;
    std::uint16_t attribute;
    std::string text;
    MailAddress sender;
    Texts sent;
    int bad;
    const char* logged;
  } kCases[] = {
      {"crash", 1 << 1, "Hi\r", us, {"250/99 crash"}, 0, ""},
      {"hold", 1 << 9, "Hi\r", us, {"250/99 hold"}, 0, ""},
      {"file request", 1 << 11, "Hi\r", us, {"250/99"}, 0, ""},
      {"passed us before", 0, "\x01Via: Other @2:250/10.0 now\rHi\r", from21, {}, 1,
       " Routing loop - netmail has passed 2:250/10.0 already"},
      {"the FTS-4009 form", 0, "\x01Via 2:250/10 @20070305.100000 Other\rHi\r", from21, {}, 1,
       " Routing loop - netmail has passed 2:250/10.0 already"},
      {"twenty Via lines", 0, manyVias.substr(via.size()) + "Hi\r", from21, {"250/20"}, 0, ""},
      {"more than twenty", 0, manyVias + "Hi\r", from21, {}, 1, " Routing loop - netmail carries 21 Via lines"},
  };
  for (const auto& c : kCases) {
    UseControlLines(kRoutes);
    TestMail mail = To({2, 250, 99, 0}, c.text);
    mail.origin = c.sender;
    mail.attribute = c.attribute;
    EXPECT_EQ(Sent(mail, c.sender), c.sent) << c.name << "\n" << ReadFile("Varno.log");
    EXPECT_EQ(c.bad, Count("bad")) << c.name;
    if (*c.logged != 0) {
      EXPECT_TRUE(LogHas(c.logged)) << c.name << "\n" << ReadFile("Varno.log");
    }
  }
}

TEST_F(NetmailRouteTest, TheNetmailScanAndWholePacketsFollowTheRoutes) {
  UseControlLines(kRoutes);
  WriteLocalBase(dir + "bbs/", {LocalNet(1, 2, 250, 99, "Jane Sysop", 0)});
  Toss({"NE", "NP"});
  EXPECT_EQ(SentPackets(), (Texts{"250/20"})) << ReadFile("Varno.log");

  // The second half needs a node without the first half's packet, as Names must then list exactly
  // one file.
  UseControlLines(kRoutes);
  WriteFile("in/00000001.PKT", PacketOf({2, 250, 21, 0}, {2, 250, 99, 0}, {To({2, 250, 99, 0})}));
  Toss({"PI", "PF"});
  // The packet addressed to 250/99 is passed on unopened under the name of 250/20, so the route
  // shows in the file name.
  EXPECT_EQ(Names("arc/VN_Pkts"), (Texts{DestinationFileName(2, 250, 20, 0)})) << ReadFile("Varno.log");
  EXPECT_TRUE(LogHas("Forwarding Packet to 2:250/99 via 2:250/20")) << ReadFile("Varno.log");
}

// The same mail and the same whole packet as above, now without routes: both go to 250/99, which
// shows that the ROUTE lines alone turned them aside.
TEST_F(NetmailRouteTest, WithoutRouteLinesNothingChanges) {
  UseControlLines("");
  EXPECT_EQ(Sent(To({2, 250, 99, 0}), {2, 250, 20, 0}), (Texts{"250/99"}));
  UseControlLines("");
  WriteFile("in/00000001.PKT", PacketOf({2, 250, 21, 0}, {2, 250, 99, 0}, {To({2, 250, 99, 0})}));
  Toss({"PI", "PF"});
  EXPECT_EQ(Names("arc/VN_Pkts"), (Texts{DestinationFileName(2, 250, 99, 0)})) << ReadFile("Varno.log");
}

}  // namespace
