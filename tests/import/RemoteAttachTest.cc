#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/MailMaker.h"
#include "support/TossNode.h"

namespace {

// A netmail passing through from 2:250/20 to 2:250/30 that attaches files
// of our inbound by their bare names.
class RemoteAttachTest : public TossNodeFixture {
 protected:
  RemoteAttachTest() {
    ResetNode();
    WriteFile("passwords", "2:250/20 SECRET\r\n");
    WriteFile("in/report.zip", "the file");
  }

  // Tosses one packet from 2:250/20 with `password`, whose netmail names
  // `subject`; returns the exit code.
  int TossAttach(const std::string& subject, const std::string& password, std::vector<std::string> switches) {
    TestMail mail;
    mail.destination = {2, 250, 30, 0};
    mail.attribute = 1 << 4;  // file attached
    mail.subject = subject;
    std::string packet = PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mail});
    for (std::size_t i = 0; i < 8; ++i) packet[26 + i] = i < password.size() ? password[i] : '\0';
    WriteFile("in/00000001.PKT", packet);
    for (const char* s : {"PI", "NF", "NP", "OMMM"}) switches.push_back(s);
    switches.push_back("PASSWORDFILE " + dir + "passwords");
    return Toss(switches);
  }

  // Every flow file of 2:250/30 (files from elsewhere go on hold).
  std::string Flow() const {
    std::string all;
    for (const char* f : {"out/00FA001E.FLO", "out/00FA001E.HLO", "out/00FA001E.CLO"}) {
      if (There(f)) all += Read(f);
    }
    return all;
  }
  bool Logged(const std::string& part) const {
    for (const std::string& line : LogEntries()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(RemoteAttachTest, FilesGoOnOnlyForAListedLinkWithAPassword) {
  const struct {
    const char* why;
    std::vector<std::string> switches;
    const char* password;
    bool sent;
  } kCases[] = {
      {"no ATTACHLINKS", {"PS"}, "SECRET", false},
      {"another link listed", {"PS", "ATTACHLINKS 2:250/21"}, "SECRET", false},
      {"listed, no packet security", {"ATTACHLINKS 2:250/20"}, "", false},
      {"listed, packet security, password", {"PS", "ATTACHLINKS 2:250/20"}, "SECRET", true},
  };
  for (const auto& c : kCases) {
    ResetNode();
    WriteFile("passwords", "2:250/20 SECRET\r\n");
    WriteFile("in/report.zip", "the file");
    EXPECT_EQ(TossAttach("report.zip", c.password, c.switches), 0) << c.why;
    std::string flow = Flow();
    EXPECT_EQ(flow.find("report.zip") != std::string::npos, c.sent) << c.why << ": " << flow;
    // Refused or not, the netmail itself goes on: without its files when refused.
    EXPECT_EQ(SentPackets().size(), 1u) << c.why;
    EXPECT_EQ(Logged("File attach from 2:250/20.0 refused"), !c.sent) << c.why;
    EXPECT_TRUE(FileThere("in/report.zip")) << c.why;
  }
}

TEST_F(RemoteAttachTest, ListedLinkCannotNameFilesOfTheMailProcessor) {
  WriteFile("in/BadPkt.000", "a set-aside packet of another link");
  WriteFile("in/0000FFF6.MO0", "a waiting bundle");
  WriteFile("in/other.pkt", "a packet");
  WriteFile("in/Varno.CRF", "a crash record");
  MakeDir("in/sub");
  WriteFile("in/sub/x", "below the inbound");
  std::filesystem::create_symlink("/etc/hostname", dir + "in/link.txt");
  const char* kRefused[] = {"BadPkt.000", "0000FFF6.MO0", "other.pkt", "Varno.CRF", "sub/x",
                            "../passwords", "/etc/hostname", "link.txt", "sub"};
  for (const char* name : kRefused) {
    // The packet of the run before goes too, so that this run's packet takes
    // its name instead of a "^" line beside it.
    for (const char* f : {"out/00FA001E.FLO", "out/00FA001E.HLO", "out/00FA001E.OUT", "out/00FA001E.HUT"}) {
      std::filesystem::remove(dir + f);
    }
    TossAttach(name, "SECRET", {"PS", "ATTACHLINKS 2:250/20"});
    EXPECT_EQ(Flow(), "") << name;
  }
  // A legitimate file goes once, however many messages name it.
  TossAttach("report.zip", "SECRET", {"PS", "ATTACHLINKS 2:250/20"});
  TossAttach("report.zip", "SECRET", {"PS", "ATTACHLINKS 2:250/20"});
  std::string flow = Flow();
  EXPECT_NE(flow.find("report.zip"), std::string::npos);
  EXPECT_EQ(flow.find("report.zip"), flow.rfind("report.zip")) << flow;
}

// Two messages of one packet (one group) name the same file: the first
// one's announcement waits for the group's end, and still counts.
TEST_F(RemoteAttachTest, AFileNamedTwiceInOneGroupIsAnnouncedOnce) {
  for (bool ommm : {true, false}) {
    ResetNode();
    WriteFile("passwords", "2:250/20 SECRET\r\n");
    WriteFile("in/report.zip", "the file");
    TestMail mail;
    mail.destination = {2, 250, 30, 0};
    mail.attribute = 1 << 4;
    mail.subject = "report.zip";
    std::string packet = PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mail, mail});
    for (std::size_t i = 0; i < 6; ++i) packet[26 + i] = "SECRET"[i];
    WriteFile("in/00000001.PKT", packet);
    std::vector<std::string> switches = {"PI", "NF", "NP", "PS", "ATTACHLINKS 2:250/20",
                                         "PASSWORDFILE " + dir + "passwords"};
    if (ommm) switches.push_back("OMMM");
    EXPECT_EQ(Toss(switches), 0);
    int announced = 0;
    if (ommm) {
      const std::string flow = Flow();
      for (std::size_t p = flow.find("report.zip"); p != std::string::npos; p = flow.find("report.zip", p + 1)) {
        ++announced;
      }
    } else {
      for (const std::string& name : Names("mail")) {
        if (Read("mail/" + name).find(dir + "in/report.zip") != std::string::npos) ++announced;
      }
    }
    EXPECT_EQ(announced, 1) << (ommm ? "OMMM" : "attach messages");
    EXPECT_TRUE(Logged("report.zip is announced already")) << (ommm ? "OMMM" : "attach messages");
  }
}

// The mailer is in a session with 2:250/30 when the group is done: the
// line waits in QuarnPath, through a run that finds the node still busy,
// for the first run that finds it free.
TEST_F(RemoteAttachTest, ABusyNodeGetsItsFileOnceItIsFree) {
  system.alive.insert(777);
  WriteFile("out/00fa001e.bsy", "777\n");
  EXPECT_EQ(TossAttach("report.zip", "SECRET", {"PS", "ATTACHLINKS 2:250/20"}), 0);
  EXPECT_EQ(Flow(), "");
  EXPECT_TRUE(Logged("report.zip waits for the next run: 2:250/30 is busy"));
  const std::vector<std::string> later = {"NF", "NP", "OMMM"};
  Toss(later);
  EXPECT_EQ(Flow(), "");
  std::filesystem::remove(dir + "out/00fa001e.bsy");
  Toss(later);
  EXPECT_EQ(Flow(), dir + "in/report.zip\r\n");
  EXPECT_FALSE(FileThere("quarn/VN_Wait.Ann"));
  Toss(later);
  EXPECT_EQ(Flow(), dir + "in/report.zip\r\n");
}

TEST_F(RemoteAttachTest, MailClaimingOurOriginIsSetAsideFromEitherInbound) {
  const struct {
    const char* directory;
    const char* subject;
  } kCases[] = {
      {"in/", "/etc/hostname"},
      {"in/", "report.zip"},
      {"express/", "/etc/hostname"},
      {"express/", "report.zip"},
  };
  for (const auto& c : kCases) {
    std::string what = std::string(c.directory) + " " + c.subject;
    ResetNode();
    MakeDir("express");
    WriteFile("passwords", "2:250/20 SECRET\r\n");
    WriteFile("in/report.zip", "the file");
    TestMail mail;
    mail.origin = {2, 250, 10, 0};  // ours, from a packet of a listed link
    mail.destination = {2, 250, 30, 0};
    mail.attribute = 1 << 4;
    mail.subject = c.subject;
    std::string packet = PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mail});
    for (std::size_t i = 0; i < 6; ++i) packet[26 + i] = "SECRET"[i];
    WriteFile(std::string(c.directory) + "00000001.PKT", packet);
    Toss({"PI", "NF", "NP", "PS", "OMMM", "ATTACHLINKS 2:250/20", "PASSWORDFILE " + dir + "passwords",
          "EXPRESSMAIL " + dir + "express"});
    EXPECT_EQ(Flow(), "") << what;
    EXPECT_EQ(SentPackets().size(), 0u) << what;
    EXPECT_EQ(Count("bad"), 1) << what;
    EXPECT_TRUE(Logged("Packeted Message supposedly from this system!")) << what;
    EXPECT_TRUE(FileThere("in/report.zip")) << what;
  }
}

}  // namespace
