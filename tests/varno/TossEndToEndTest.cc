// A node in a temporary directory tosses generated packets end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

// Feeds generated packets to a node through its inbound and checks where each message ends up:
// message base, duplicate and bad directories, netmail directory or outgoing packets. DropPackets
// supplies the standard mix, Toss runs the program with a set of switches and returns its exit
// code, and the counting helpers then read the node's directories. Results pile up on disk from
// one toss to the next, so a second toss in the same test is checked against totals, unless
// ResetNode is called in between.
class TossEndToEndTest : public TossNodeFixture {
 
 protected:
  // Zone, net, node and point: us is 2:250/10.0. Mail arrives from link, far is the destination of
  // transit mail, and stranger is the sender whose echomail is refused.
  const MailAddress us{2, 250, 10, 0}, link{2, 250, 20, 0}, stranger{2, 250, 99, 0}, far{2, 250, 30, 0};

  // The text is built from the subject, so two calls with the same arguments give equal messages.
  // The duplicate test data relies on this.
  TestMail Echo(const std::string& area, const std::string& subject) {
    TestMail mail;
    mail.area = area;
    mail.subject = subject;
    mail.text = "About " + subject + "\r";
    return mail;
  }

  // Eight messages in two packets. The first holds two new echomails, a repeat of "One", one for
  // PASS.THRU, one for an unknown area, and two netmails. Calling it again after a toss delivers
  // the same mail under the same names.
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
    // The area is a known one, so only the sender can make this message bad.
    TestMail intruder = Echo("FIDO.TEST", "Intruder");
    intruder.origin = stranger;
    WriteFile("in/00000002.PKT", PacketOf(stranger, us, {intruder}));
  }

  // Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
  // "aaa".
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
  // Board 1 holds the netmail addressed to us, board 2 the two different FIDO.TEST messages.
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
  // Both stored messages carry the sender 20, our own node 10 and the receiving links 21 and 30.
  // In PATH our node is appended after 20. The repeated "One" was not forwarded, hence two and not
  // three.
  EXPECT_EQ(2, Occurrences(toLink, "SEEN-BY: 250/10 20 21 30\r"));
  EXPECT_EQ(2, Occurrences(toLink, "\x01PATH: 250/20 10\r"));
  // Holds the contents of both packets for node 30, the crash one with echomail and the normal one
  // with the transit netmail.
  std::string toFar = SentTo(250, 30);
  EXPECT_EQ(2, Occurrences(toFar, "AREA:FIDO.TEST\r"));
  EXPECT_EQ(1, Occurrences(toFar, "Passing through"));
  EXPECT_EQ(1, Occurrences(toFar, "\x01Via: VarnoH 1.16 @2:250/10.0"));
  EXPECT_EQ(2, Occurrences(toFar, "SEEN-BY"));  // the echomail's, none on the netmail

  DropPackets();
  EXPECT_EQ(4, Toss(kSwitches));  // only netmail was tossed
  // Netmail is not checked for duplicates, so board 1 grows to 2 while board 2 stays as it was.
  EXPECT_EQ((std::map<int, int>{{1, 2}, {2, 2}}), BaseCounts());
  // One from the first toss plus four now: "One", "Two", "One" and "Pass".
  EXPECT_EQ(5, Count("dup"));  // every echomail of the first packet
  EXPECT_EQ(4, Count("bad"));
  // The netmail directory is read before the inbound: the PASS.THRU file
  // for link 21 is echomail from us to another system and goes into its
  // packet now.
  EXPECT_EQ(0, NetmailFiles());
  EXPECT_EQ(1, Occurrences(SentTo(250, 21), "AREA:PASS.THRU\r"));
  // The packets of the first toss are still there, so transit mail adds up to 2 while FIDO.TEST
  // gets no new copies.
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
    // Needed between cases: with the signature of "One" still stored, the last case would find a
    // duplicate and end with 4, not 6.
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
  // The packet header names another node, so the packet goes on unopened and nothing counts as
  // tossed, which gives exit code 0.
  EXPECT_EQ(0, Toss({"PI", "PF", "NF", "NP"}));
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  EXPECT_EQ((std::vector<std::string>{"250/30"}), SentPackets());
  bool logged = false;
  for (const std::string& line : LogEntries()) logged = logged || line == "  Forwarding Packet to 2:250/30";
  EXPECT_TRUE(logged);
}

// The summary's counts against what the run left behind: the base, the
// duplicate and bad-message directories, the packets of each link.
TEST_F(TossEndToEndTest, RunSummaryCountsWhatTheRunDid) {
  DropPackets();
  EXPECT_EQ(6, Toss(kSwitches));
  const std::map<int, int> stored = BaseCounts();
  const std::string toLink = SentTo(250, 21);
  const std::string toFar = SentTo(250, 30);
  // Two copies for each of the two links, plus the PASS.THRU message waiting as a netmail file: 2
  // + 2 + 1 = 5.
  const int copies = Occurrences(toLink, "AREA:") + Occurrences(toFar, "AREA:") + NetmailFiles();
  std::map<std::string, int> sent;  // packets per link
  // Cuts off the flavour after the blank, so "250/30" and "250/30 crash" both count for 250/30,
  // making 2.
  for (const std::string& packet : SentPackets()) ++sent[packet.substr(0, packet.find(' '))];
  ASSERT_EQ(2u, sent.size());

  const std::vector<std::string> log = LogEntries();
  auto start = std::find(log.begin(), log.end(), "  Run summary");
  ASSERT_NE(log.end(), start);
  const std::vector<std::string> expected = {
      "  Run summary",
      "    Read 2 packets, 0 bundles, 8 messages",
      "    Echomail " + std::to_string(stored.at(2)) + " imported, " + std::to_string(Count("dup")) +
          " duplicate, " + std::to_string(Count("bad")) + " bad, " + std::to_string(copies) + " copies forwarded",
      "    Netmail " + std::to_string(stored.at(1)) + " imported, " +
          std::to_string(Occurrences(toFar, "Passing through")) + " forwarded, 0 bad",
      "    Local messages exported 0",
      "    Made for 2:250/21.0 " + std::to_string(sent["250/21"]) + " packet, 0 bundles",
      "    Made for 2:250/30.0 " + std::to_string(sent["250/30"]) + " packets, 0 bundles",
      // Two stored, the third a duplicate; a copy for 21 and 30 each.
      "    Area FIDO.TEST 2 imported, 1 duplicate, 4 forwarded",
      "    Area PASS.THRU 0 imported, 0 duplicates, 1 forwarded",
  };
  // The two entries beyond the expected block are the elapsed time and "Run complete".
  ASSERT_GE(static_cast<std::size_t>(log.end() - start), expected.size() + 2);
  EXPECT_EQ(expected, std::vector<std::string>(start, start + static_cast<std::ptrdiff_t>(expected.size())));
  // rfind with position 0 tests for a prefix; the time itself is left open.
  EXPECT_EQ(0u, start[static_cast<std::ptrdiff_t>(expected.size())].rfind("    Elapsed ", 0));
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());

  // The same packets again: every echomail a duplicate, counted per area.
  std::remove(Path("Varno.log").c_str());
  // The directory keeps the duplicate of the first toss, so the second run's own number is the
  // difference, 5 - 1 = 4. Three of them belong to FIDO.TEST and one to PASS.THRU.
  const int dupsBefore = Count("dup");
  DropPackets();
  Toss(kSwitches);
  const std::vector<std::string> again = LogEntries();
  EXPECT_NE(again.end(), std::find(again.begin(), again.end(),
                                   "    Echomail 0 imported, " + std::to_string(Count("dup") - dupsBefore) +
                                       " duplicates, 2 bad, 0 copies forwarded"));
  EXPECT_NE(again.end(), std::find(again.begin(), again.end(), "    Area FIDO.TEST 0 imported, 3 duplicates, 0 forwarded"));
}

}  // namespace
