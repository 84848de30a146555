// Files attached and requested by netmail under a run stopped dead or losing
// its power at every change: the mailer is told once, and never by a group
// that is undone afterwards.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "export/LocalBase.h"
#include "foundation/MessageAttributes.h"
#include "hudson/HudsonRecords.h"
#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/PowerLossFileSystem.h"
#include "support/TossNode.h"

namespace {

// Where a netmail to 2:250/30 comes from, and the line its announcement
// puts into which file of the outbound.
struct AnnounceCase {
  const char* name;
  enum Source { Packet, NetmailDirectory, NetmailScan } source;
  int attributeBit;  // attached (4) or requested (11)
  const char* file;  // in out/
};

const AnnounceCase kCases[] = {
    // Passing through from a link trusted with files: held for 2:250/30.
    {"PacketAttach", AnnounceCase::Packet, kFileAttachedBit, "00FA001E.HLO"},
    {"NetmailDirectoryAttach", AnnounceCase::NetmailDirectory, kFileAttachedBit, "00FA001E.FLO"},
    {"NetmailDirectoryRequest", AnnounceCase::NetmailDirectory, kFileRequestBit, "00FA001E.REQ"},
    {"NetmailScanAttach", AnnounceCase::NetmailScan, kFileAttachedBit, "00FA001E.FLO"},
};

void PrintTo(const AnnounceCase& c, std::ostream* os) { *os << c.name; }

class AnnounceFaultTest : public TossNodeFixture, public ::testing::WithParamInterface<AnnounceCase> {
 protected:
  const AnnounceCase& Case() const { return GetParam(); }

  int Toss(const std::vector<std::string>& switches, FileSystem* fs = nullptr) {
    return TossNodeFixture::Toss(switches, fs != nullptr ? fs : &disk);
  }

  // Forcing proves nothing here: the power-loss double keeps its own account.
  UnforcedFileSystem disk{files};

  std::vector<std::string> Switches() const {
    std::vector<std::string> s = {"NF", "NP", "OMMM"};
    if (Case().source == AnnounceCase::Packet) {
      for (const char* more : {"PI", "PS", "ATTACHLINKS 2:250/20"}) s.push_back(more);
      s.push_back("PASSWORDFILE " + dir + "passwords");
    }
    if (Case().source == AnnounceCase::NetmailScan) s.push_back("NE");
    return s;
  }

  // The line the mailer is to get.
  std::string Line() const {
    if (Case().attributeBit == kFileRequestBit) return "FILES";
    return Case().source == AnnounceCase::Packet ? dir + "in/report.zip" : dir + "up/report.zip";
  }

  // A node that has run before (its signature file exists) with the
  // netmail waiting.
  void LayNode() {
    ResetNode();
    Toss({});
    MakeDir("up");
    WriteFile("up/report.zip", "the file");
    WriteFile("in/report.zip", "the file");
    WriteFile("passwords", "2:250/20 SECRET\r\n");
    const std::string subject = Case().attributeBit == kFileRequestBit ? "FILES" : Line();
    switch (Case().source) {
      case AnnounceCase::Packet: {
        TestMail mail;
        mail.destination = {2, 250, 30, 0};
        mail.attribute = 1u << kFileAttachedBit;
        mail.subject = "report.zip";
        std::string packet = PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mail});
        for (std::size_t i = 0; i < 6; ++i) packet[26 + i] = "SECRET"[i];
        WriteFile("in/00000001.PKT", packet);
        break;
      }
      case AnnounceCase::NetmailDirectory: {
        TestMail mail;
        mail.origin = {2, 250, 10, 0};
        mail.destination = {2, 250, 30, 0};
        mail.attribute = static_cast<std::uint16_t>(1u << Case().attributeBit | 1u << kLocalBit);
        mail.subject = subject;
        WriteFile("mail/2.MSG", MessageFileOf(mail));
        break;
      }
      case AnnounceCase::NetmailScan: {
        LocalMessage m = LocalNet(1, 2, 250, 30, "Jane Sysop", 0);
        m.netAttr |= 1u << kNetAttrFileAttached;
        m.subject = subject;
        WriteLocalBase(dir + "bbs/", {m});
        break;
      }
    }
  }

  // Whole lines naming the announced file in its file of the outbound.
  int Announced() const {
    const std::string path = std::string("out/") + Case().file;
    if (!FileThere(path)) return 0;
    const std::string text = ReadFile(path);
    int n = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      if (text.compare(at, end - at, Line()) == 0 && end - at == Line().size()) ++n;
      at = end + 2;
    }
    return n;
  }

  // The netmail itself, in the packet for 2:250/30 the run handed over.
  int Forwarded() const {
    const std::string sent = SentTo(250, 30);
    int n = 0;
    for (std::size_t p = sent.find("Hello there"); p != std::string::npos; p = sent.find("Hello there", p + 1)) ++n;
    return n;
  }

  bool LoggedSince(std::size_t from, const std::string& part) const {
    std::vector<std::string> lines = LogEntries();
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(part) != std::string::npos) return true;
    }
    return false;
  }

  // After the interrupted run: the mailer saw the line only if the group is
  // finished rather than undone by the next run; after that run, it has the
  // line once and the netmail once.
  void RerunAndExpectOnce(int seenBefore, const std::string& where, int& undone, int& finished) {
    EXPECT_LE(seenBefore, 1) << where;
    const std::size_t logged = LogEntries().size();
    Toss(Switches());
    const bool wasUndone = LoggedSince(logged, "was undone");
    EXPECT_FALSE(seenBefore > 0 && wasUndone) << where << ": announced by a group that was undone";
    undone += wasUndone ? 1 : 0;
    finished += LoggedSince(logged, "was finished") ? 1 : 0;
    EXPECT_EQ(1, Announced()) << where;
    EXPECT_EQ(1, Forwarded()) << where;
  }
};

TEST_P(AnnounceFaultTest, StoppedDeadAtEveryChangeTheMailerIsToldOnce) {
  LayNode();
  KillingFileSystem counter(disk, 0);
  Toss(Switches(), &counter);
  ASSERT_EQ(1, Announced());
  ASSERT_EQ(1, Forwarded());
  int undone = 0;
  int finished = 0;
  for (int killAt = 1; killAt <= counter.changes(); ++killAt) {
    LayNode();
    KillingFileSystem killing(disk, killAt, killAt % 2 == 0);
    try {
      Toss(Switches(), &killing);
    } catch (const ProcessKilled&) {
    }
    RerunAndExpectOnce(Announced(), "kill at " + std::to_string(killAt), undone, finished);
  }
  // Stops before the done mark and between the mark and the announcement.
  EXPECT_GT(undone, 0);
  EXPECT_GT(finished, 0);
}

TEST_P(AnnounceFaultTest, PowerLostAtEveryChangeTheMailerIsToldOnce) {
  int total = 0;
  {
    LayNode();
    PowerLossFileSystem lossy(disk);
    Toss(Switches(), &lossy);
    total = lossy.changes();
  }
  int undone = 0;
  int finished = 0;
  for (int cutAt = 1; cutAt <= total; ++cutAt) {
    LayNode();
    {
      PowerLossFileSystem lossy(disk);
      lossy.InMachine(system);
      lossy.CutPowerAt(cutAt);
      try {
        Toss(Switches(), &lossy);
      } catch (const ProcessKilled&) {
      }
      lossy.LosePower();
    }
    RerunAndExpectOnce(Announced(), "power lost at " + std::to_string(cutAt), undone, finished);
  }
  EXPECT_GT(undone, 0);
  EXPECT_GT(finished, 0);
}

INSTANTIATE_TEST_SUITE_P(Announcements, AnnounceFaultTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
