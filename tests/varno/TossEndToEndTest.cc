// A node in a temporary directory tosses generated packets end to end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

class TossEndToEndTest : public TossNodeFixture {
 
 protected:
  const MailAddress us{2, 250, 10, 0}, link{2, 250, 20, 0}, stranger{2, 250, 99, 0}, far{2, 250, 30, 0};

  TestMail Echo(const std::string& area, const std::string& subject) {
    TestMail mail;
    mail.area = area;
    mail.subject = subject;
    mail.text = "About " + subject + "\r";
    return mail;
  }

  void DropPackets() {
    TestMail forUs;
    forUs.subject = "For the sysop";
    TestMail transit;
    transit.destination = far;
    transit.subject = "Passing through";
    WriteFile("in/00000001.PKT", PacketOf(link, us,
                                          {Echo("FIDO.TEST", "One"), Echo("FIDO.TEST", "Two"),
                                           Echo("FIDO.TEST", "One"), Echo("PASS.THRU", "Pass"),
                                           Echo("NOT.HERE", "Lost"), forUs, transit}));
    TestMail intruder = Echo("FIDO.TEST", "Intruder");
    intruder.origin = stranger;
    WriteFile("in/00000002.PKT", PacketOf(stranger, us, {intruder}));
  }

  static int Occurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
  }

  const std::vector<std::string> kSwitches = {"PI", "EI", "NI", "EF", "NF", "EP", "NP", "ES"};
};

TEST_F(TossEndToEndTest, GeneratedPacketsAndTheSamePacketsAgain) {
  DropPackets();
  EXPECT_EQ(6, Toss(kSwitches));
  EXPECT_EQ((std::map<int, int>{{1, 1}, {2, 2}}), BaseCounts());
  EXPECT_EQ(1, Count("dup"));
  EXPECT_EQ(2, Count("bad"));      // the unknown area and the echo security failure
  EXPECT_EQ(1, NetmailFiles());    // PASS.THRU for the "*" link 21
  EXPECT_EQ(0, Count("in"));
  // Link 21 normal, link 30 crash, and the transit netmail for 30 normal.
  EXPECT_EQ((std::vector<std::string>{"250/21", "250/30", "250/30 crash"}), SentPackets());

  std::string toLink = SentTo(250, 21);
  ASSERT_FALSE(toLink.empty());
  EXPECT_EQ(21, static_cast<std::uint8_t>(toLink[2]));  // the header names the node
  EXPECT_EQ(2, Occurrences(toLink, "AREA:FIDO.TEST\r"));
  EXPECT_EQ(2, Occurrences(toLink, "SEEN-BY: 250/10 20 21 30\r"));
  EXPECT_EQ(2, Occurrences(toLink, "\x01PATH: 250/20 10\r"));
  std::string toFar = SentTo(250, 30);
  EXPECT_EQ(2, Occurrences(toFar, "AREA:FIDO.TEST\r"));
  EXPECT_EQ(1, Occurrences(toFar, "Passing through"));
  EXPECT_EQ(1, Occurrences(toFar, "\x01Via: VarnoH 1.16 @2:250/10.0"));
  EXPECT_EQ(2, Occurrences(toFar, "SEEN-BY"));  // the echomail's, none on the netmail

  DropPackets();
  EXPECT_EQ(4, Toss(kSwitches));  // only netmail was tossed
  EXPECT_EQ((std::map<int, int>{{1, 2}, {2, 2}}), BaseCounts());
  EXPECT_EQ(5, Count("dup"));  // every echomail of the first packet
  EXPECT_EQ(4, Count("bad"));
  // The netmail directory is read before the inbound: the PASS.THRU file
  // for link 21 is echomail from us to another system and goes into its
  // packet now.
  EXPECT_EQ(0, NetmailFiles());
  EXPECT_EQ(1, Occurrences(SentTo(250, 21), "AREA:PASS.THRU\r"));
  EXPECT_EQ(2, Occurrences(SentTo(250, 30), "Passing through"));
  EXPECT_EQ(2, Occurrences(SentTo(250, 21), "AREA:FIDO.TEST\r"));
}

TEST_F(TossEndToEndTest, ExitCodesTellWhatWasTossed) {
  TestMail netmail;
  const struct {
    const char* name;
    std::vector<TestMail> mails;
    int expected;
  } kCases[] = {
      {"nothing", {Echo("NOT.HERE", "Lost")}, 0},
      {"netmail", {netmail}, 4},
      {"echomail", {Echo("FIDO.TEST", "One")}, 5},
      {"both", {Echo("FIDO.TEST", "One"), netmail}, 6},
  };
  for (const auto& c : kCases) {
    ResetNode();
    WriteFile("in/00000001.PKT", PacketOf(link, us, c.mails));
    EXPECT_EQ(c.expected, Toss(kSwitches)) << c.name;
  }
}

TEST_F(TossEndToEndTest, PacketForAnotherSystemIsForwardedWholeUnderPacketForwarding) {
  TestMail mail;
  mail.destination = far;
  std::string packet = PacketOf(link, far, {mail});
  WriteFile("in/00000001.PKT", packet);
  EXPECT_EQ(0, Toss({"PI", "PF", "NF", "NP"}));
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  EXPECT_EQ((std::vector<std::string>{"250/30"}), SentPackets());
  bool logged = false;
  for (const std::string& line : LogEntries()) logged = logged || line == "  Forwarding Packet to 2:250/30";
  EXPECT_TRUE(logged);
}

}  // namespace
