// Processing of the bad-message and netmail directories, netmail forwarding
// and the mends to mail read back from a directory: whole runs of varno on
// the node, reading back its files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/PowerLossFileSystem.h"
#include "support/TossNode.h"

namespace {

// Lays mail files on a node, runs varno with the switches under test and reads back packets,
// directories and log. ResetNode separates several runs within one test.
class MessageDirectoryPassTest : public TossNodeFixture {
 protected:
  // The bytes of the only packet sent, "" if there is none or several.
  std::string OnlyPacket() {
    std::vector<std::string> sent = SentPackets();
    // An empty result makes a following search for expected text fail, so a missing or extra
    // packet does not go unnoticed.
    if (sent.size() != 1) return "";
    std::size_t slash = sent[0].find('/');
    // Entries look like "250/30" or "250/30 crash". The number conversion stops at the space, so a
    // flavour after the node does no harm.
    return SentTo(static_cast<std::int16_t>(std::stoi(sent[0].substr(0, slash))),
                  static_cast<std::int16_t>(std::stoi(sent[0].substr(slash + 1))));
  }
  bool LogHas(const std::string& text) {
    for (const std::string& line : LogEntries()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  const MailAddress us{2, 250, 10, 0}, link{2, 250, 20, 0}, far{2, 250, 30, 0};
};

// Both passes stopped at every change they make, then a run to the end: each
// file's message is where a run without a stop puts it, exactly once.
class MessageDirectoryFaultTest : public MessageDirectoryPassTest {
 protected:
  const std::vector<std::string> kSwitches = {"S", "EI", "EF", "NI", "NF", "EP", "NP"};
  const std::vector<std::string> kSubjects = {"Transit Alpha", "Ours Bravo", "Echo Charlie"};

  // Netmail in transit and for us in the netmail directory, echomail in the
  // bad-message directory.
  void Lay() {
    // Starts from an empty node, since State counts copies and leftovers of an earlier round would
    // be added in.
    ResetNode();
    TestMail transit, ours, echo;
    transit.destination = far;
    ours.destination = us;
    echo.area = "FIDO.TEST";
    TestMail* mails[] = {&transit, &ours, &echo};
    for (std::size_t i = 0; i < 3; ++i) mails[i]->subject = kSubjects[i];
    WriteFile("mail/1.MSG", MessageFileOf(transit));
    WriteFile("mail/2.MSG", MessageFileOf(ours));
    WriteFile("bad/1.MSG", MessageFileOf(echo));
  }

  int Occurrences(const std::string& directory, const std::string& text) {
    int n = 0;
    std::error_code error;
    // With the error argument a directory that does not exist gives an empty walk, and so a count
    // of 0, instead of an exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + directory, error)) {
      if (!entry.is_regular_file()) continue;
      // ReadFile takes names relative to the node, so the leading dir is cut off the full path.
      std::string bytes = ReadFile(entry.path().string().substr(dir.size()));
      for (std::size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + 1)) ++n;
    }
    return n;
  }

  // The state a run without a stop leaves.
  std::map<std::string, std::vector<int>> Reference() {
    Lay();
    EXPECT_EQ(6, Toss(kSwitches));
    std::map<std::string, std::vector<int>> reference = State();
    // The reference is itself checked against fixed numbers; otherwise a run that always lost a
    // message would agree with itself. The transit mail ends in one packet, ours in the base, and
    // the echomail in the base and in two packets.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 0}), reference.at("Transit Alpha"));
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0, 0}), reference.at("Ours Bravo"));
    EXPECT_EQ((std::vector<int>{1, 2, 0, 0, 0}), reference.at("Echo Charlie"));
    return reference;
  }

  // Per subject: copies in the base, in packets (working or sent), in the
  // netmail and bad-message directories.
  std::map<std::string, std::vector<int>> State() {
    std::map<std::string, std::vector<int>> state;
    for (const std::string& subject : kSubjects) {
      // The fifth number counts copies in dup/, where a message tossed a second time could end up
      // instead of in the base.
      state[subject] = {Occurrences("bbs", subject), Occurrences("arc", subject) + Occurrences("out", subject),
                        Occurrences("mail", subject), Occurrences("bad", subject), Occurrences("dup", subject)};
    }
    return state;
  }
};

TEST_F(MessageDirectoryFaultTest, StoppedDeadAnywhereEachFileIsRoutedOnce) {
  const std::map<std::string, std::vector<int>> reference = Reference();
  Lay();
  // A first run with stopping point 0 goes to the end and only counts the changes, which gives the
  // range of stopping points for the loop.
  KillingFileSystem counter(files, 0);
  ASSERT_EQ(6, Toss(kSwitches, &counter));
  // Guards the loop below: with few or no changes it would pass while testing next to nothing.
  ASSERT_GT(counter.changes(), 10);
  for (int k = 1; k <= counter.changes(); ++k) {
    Lay();
    {
      // The last argument alternates, true for even k and false for odd, so both ways of stopping
      // are spread over the run.
      KillingFileSystem killing(files, k, k % 2 == 0);
      try {
        // Only the simulated stop is swallowed; any other exception still fails the test.
        Toss(kSwitches, &killing);
      } catch (const ProcessKilled&) {
      }
    }
    // The recovery run works on the plain file system and has just what the stopped run left on
    // disk. Its outcome is judged by the state, not by its exit code.
    Toss(kSwitches);
    EXPECT_EQ(reference, State()) << "kill at " << k;
  }
}

// Every third change unless VARNO_SLOW_TESTS is set: each point costs the
// disk's forcings in full.
TEST_F(MessageDirectoryFaultTest, PowerLostAnywhereEachFileIsRoutedOnce) {
  const std::map<std::string, std::vector<int>> reference = Reference();
  Lay();
  int total = 0;
  {
    PowerLossFileSystem disk(files);
    ASSERT_EQ(6, Toss(kSwitches, &disk));
    // Copied out because the disk object ends with this block.
    total = disk.changes();
  }
  // With a stride of 3 the cuts fall at changes 1, 4, 7 and so on; with 1 each change gets its
  // turn.
  const int stride = std::getenv("VARNO_SLOW_TESTS") != nullptr ? 1 : 3;
  for (int k = 1; k <= total; k += stride) {
    Lay();
    {
      PowerLossFileSystem disk(files);
      disk.CutPowerAt(k);
      try {
        Toss(kSwitches, &disk);
      } catch (const ProcessKilled&) {
      }
      // Called whether or not the run was stopped by the cut, and before the next run reads the
      // directory through the plain file system.
      disk.LosePower();
    }
    Toss(kSwitches);
    EXPECT_EQ(reference, State()) << "power lost at " << k;
  }
}

TEST_F(MessageDirectoryPassTest, ViaLineOnlyOnNetmailForwardedFromAPacket) {
  TestMail mail;
  mail.destination = far;
  // The packet comes from a link and is addressed to us, but the mail inside is for 250/30, so it
  // has to be forwarded.
  WriteFile("in/00000001.PKT", PacketOf(link, us, {mail}));
  ASSERT_EQ(0, Toss({"PI", "NF", "NP"}));
  std::string packet = OnlyPacket();
  EXPECT_NE(std::string::npos, packet.find("Hello there\r\r\n\x01Via: VarnoH 1.16 @2:250/10.0 03-05-07 14:02:33\r\n"))
      << packet;

  ResetNode();
  WriteFile("mail/1.MSG", MessageFileOf(mail));
  ASSERT_EQ(0, Toss({"NF", "NP"}));
  packet = OnlyPacket();
  // Shows that the message really was packed. Without this check an empty packet would also
  // satisfy the search for a missing Via line.
  EXPECT_NE(std::string::npos, packet.find("Hello there\r"));
  EXPECT_EQ(std::string::npos, packet.find("Via")) << packet;
  EXPECT_FALSE(FileThere("mail/1.MSG"));  // transit mail is kill/sent
}

TEST_F(MessageDirectoryPassTest, WhatRoutingLeavesInPlaceStaysByteForByte) {
  TestMail echoForUs, unknownArea, forged, netmailForUs;
  echoForUs.area = "FIDO.TEST";
  unknownArea.area = "NO.SUCH.AREA";
  // Mail that claims our own address as its origin, found among the bad messages, must not be sent
  // on.
  forged.origin = us;
  forged.destination = far;
  TestMail announcement;  // as the outbound writes it for a packet of 250/30
  announcement.origin = us;
  announcement.destination = far;
  announcement.from = "ARCmail";
  announcement.to = "Varno-H 1.16";
  announcement.subject = "/fido/outbound/Z5140233.PKT";
  // Sets bits 0, 4, 7 and 8; bit 4 is the file-attach bit, also used by the file-attach test
  // further down.
  announcement.attribute = 0x0191;
  announcement.text = "";
  const struct {
    const char* name;
    const char* file;
    TestMail mail;
    std::vector<std::string> switches;
    const char* logLine;
  } kCases[] = {
      {"echomail for us in MailPath with EI off", "mail/1.MSG", echoForUs, {"EF", "EP"}, nullptr},
      {"still-bad message under S", "bad/1.MSG", unknownArea, {"S", "EI"}, "Unknown Area - NO.SUCH.AREA"},
      {"forged origin in BadPath", "bad/1.MSG", forged, {"S", "NF", "NP"},
       "Packeted Message supposedly from this system!"},
      {"netmail for us with NI off", "mail/1.MSG", netmailForUs, {"NF"}, nullptr},
      {"the outbound's file-attach message", "mail/1.MSG", announcement, {"NF", "NP"}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetNode();
    std::string bytes = MessageFileOf(c.mail);
    WriteFile(c.file, bytes);
    // The second run shows that the first left no change that would make the file be handled
    // differently next time.
    for (int run = 0; run < 2; ++run) {
      Toss(c.switches);
      EXPECT_EQ(bytes, ReadFile(c.file)) << "run " << run;
      // The sum over both directories catches a message that was moved or copied from one to the
      // other, which the comparison of bytes alone would miss.
      EXPECT_EQ(1, Count("mail") + Count("bad")) << "run " << run;
      EXPECT_TRUE(SentPackets().empty());
    }
    if (c.logLine != nullptr) {
      EXPECT_TRUE(LogHas(c.logLine));
    }
  }
}

TEST_F(MessageDirectoryPassTest, FileTooLargeForTheBufferIsLeftAlone) {
  TestMail mail;
  mail.destination = far;
  // The text alone is over 15 * 1024 = 15360 bytes, so the limit is passed whatever the header
  // adds.
  mail.text = std::string(15400, 'x');
  std::string bytes = MessageFileOf(mail);
  WriteFile("mail/1.MSG", bytes);
  // An oversized file is logged and passed over; it does not change the exit code.
  ASSERT_EQ(0, Toss({"NF", "NP", "NI"}));
  EXPECT_EQ(bytes, ReadFile("mail/1.MSG"));
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_TRUE(LogHas("Message Larger than 15K - Ignored"));
}

TEST_F(MessageDirectoryPassTest, FlavourOfOurNetmailFollowsItsBits) {
  const struct {
    std::uint16_t attribute;
    MailAddress origin;
    const char* expected;
  } kCases[] = {
      {0, {2, 250, 10, 0}, "250/30"},
      {1 << 1, {2, 250, 10, 0}, "250/30 crash"},
      {1 << 9, {2, 250, 10, 0}, "250/30 hold"},
      {(1 << 1) | (1 << 9), {2, 250, 10, 0}, "250/30 hold"},  // hold wins
      {1 << 1, {2, 250, 20, 0}, "250/30"},                    // transit: its bits are cleared first
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attribute);
    // Each case runs without and with the OMMM switch and must give the same flavour both times.
    for (const char* ommm : {"", "OMMM"}) {
      ResetNode();
      TestMail mail;
      mail.origin = c.origin;
      mail.destination = far;
      mail.attribute = c.attribute;
      WriteFile("mail/1.MSG", MessageFileOf(mail));
      std::vector<std::string> switches = {"NF", "NP"};
      if (*ommm != 0) switches.push_back(ommm);
      ASSERT_EQ(0, Toss(switches));
      EXPECT_EQ(std::vector<std::string>{c.expected}, SentPackets()) << ommm;
    }
  }
}

TEST_F(MessageDirectoryPassTest, OurFileAttachWithoutOmmmIsPackedWithItsBit) {
  TestMail mail;
  mail.origin = us;
  mail.destination = far;
  mail.attribute = 1 << 4;
  mail.subject = "/fido/files/report.zip";
  WriteFile("mail/1.MSG", MessageFileOf(mail));
  ASSERT_EQ(0, Toss({"NF", "NP", "OMMM"}));
  // Clears what the OMMM run left, so that OnlyPacket sees just the packet of the next run.
  ResetNode();
  WriteFile("mail/1.MSG", MessageFileOf(mail));
  ASSERT_EQ(0, Toss({"NF", "NP"}));
  std::string packet = OnlyPacket();
  // A packet header of 58 bytes and 14 bytes of message fields must be there before the bytes
  // below are indexed.
  ASSERT_GT(packet.size(), 58u + 14u);
  // The attribute word is at 10 and 11 of the packed message, low byte first, which makes it bytes
  // 68 and 69 of the packet.
  EXPECT_EQ(1 << 4, static_cast<std::uint8_t>(packet[58 + 10]) | static_cast<std::uint8_t>(packet[58 + 11]) << 8);
  // Kept as sent: the file stays and is not packed again by the next run.
  ASSERT_TRUE(FileThere("mail/1.MSG"));
  std::string kept = ReadFile("mail/1.MSG");
  // In the stored file the attribute word is at 186 and 187. The run added bit 3 to the attach
  // bit, 16 + 8 = 24, and that is what keeps the next run from packing it again.
  EXPECT_EQ((1 << 4) | (1 << 3), static_cast<std::uint8_t>(kept[186]) | static_cast<std::uint8_t>(kept[187]) << 8);
  ASSERT_EQ(0, Toss({"NF", "NP"}));
  EXPECT_EQ(1u, SentPackets().size());
}

TEST_F(MessageDirectoryPassTest, NoNumberLeftEndsTheRunWithExitThreeBeforeWriting) {
  TestMail mail;
  mail.destination = far;  // fails netmail security without NF: a bad message
  std::string bytes = MessageFileOf(mail);
  WriteFile("mail/1.MSG", bytes);
  // New messages are numbered above the highest one present, so this single file uses up the range
  // although the lower numbers are free.
  WriteFile("bad/32767.MSG", "the last one");
  EXPECT_EQ(3, Toss({"NI"}));
  // The run has to stop before it writes anything: the existing file is not replaced and no other
  // name appears beside it.
  EXPECT_EQ(std::vector<std::string>{"32767.MSG"}, Names("bad"));
  EXPECT_EQ(bytes, ReadFile("mail/1.MSG"));  // still there for the next run
  EXPECT_TRUE(LogHas("Message directory " + dir + "bad/ has no number left above 32767"));
}

}  // namespace
