// The toss under faults through the platform seam: a process stopped dead at
// every change, a full disk at every write, and a power loss at every change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/PowerLossFileSystem.h"
#include "support/TossNode.h"

namespace {

// Where the copies of one message are: the base, working packets, the
// duplicate, bad-message and netmail directories.
struct Whereabouts {
  int base = 0, packets = 0, dups = 0, bad = 0, mail = 0;
  bool operator==(const Whereabouts&) const = default;
};

// With MAXPKT 1 and long texts, working packets fill after a message or
// two: the faults then also fall inside hand-overs.
class TossFaultTest : public TossNodeFixture, public testing::WithParamInterface<bool> {
 protected:
  TossFaultTest() {
    if (GetParam()) WriteFile("VARNO.CTL", ReadFile("VARNO.CTL") + "MAXPKT 1\r\n");
  }

  const std::vector<std::string> kSwitches = {"PI", "EI", "NI", "EF", "NF", "EP", "NP", "ES"};
  const std::vector<std::string> kSubjects = {"Echo Alpha", "Echo Bravo", "Net Charlie", "Transit Delta",
                                              "Unknown Echo", "Echo Foxtrot"};

  // A node that has run before (its signature file exists), with the
  // packets of the toss waiting in its inbound: three packets, one group.
  void DropPackets() {
    Toss({});
    TestMail a, b, c, d, e, f;
    a.area = b.area = f.area = "FIDO.TEST";
    e.area = "NOT.HERE";
    d.destination = {2, 250, 30, 0};
    TestMail* mails[] = {&a, &b, &c, &d, &e, &f};
    for (std::size_t i = 0; i < 6; ++i) {
      mails[i]->subject = kSubjects[i];
      if (GetParam()) mails[i]->text = std::string(400, static_cast<char>('a' + i)) + "\r";
    }
    WriteFile("in/00000001.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {a, b, c}));
    WriteFile("in/00000002.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {d, e}));
    WriteFile("in/00000003.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {f}));
  }

  // Copies of `text` in the files under a directory of the node, its
  // subdirectories included (the outbound's work directory in arc/).
  int Occurrences(const std::string& directory, const std::string& text) {
    int n = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + directory, error)) {
      if (!entry.is_regular_file()) continue;
      std::string bytes = ReadFile(entry.path().string().substr(dir.size()));
      for (std::size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + 1)) ++n;
    }
    return n;
  }

  std::map<std::string, Whereabouts> State() {
    std::map<std::string, Whereabouts> state;
    std::string headers = ReadFile("bbs/MSGHDR.BBS");
    for (const std::string& subject : kSubjects) {
      Whereabouts& w = state[subject];
      for (std::size_t p = headers.find(subject); p != std::string::npos; p = headers.find(subject, p + 1)) ++w.base;
      // Working packets not yet sent, and those handed to the mailer.
      w.packets = Occurrences("arc", subject) + Occurrences("out", subject);
      w.dups = Occurrences("dup", subject);
      w.bad = Occurrences("bad", subject);
      w.mail = Occurrences("mail", subject);
    }
    return state;
  }

  // The state of a run that never failed.
  std::map<std::string, Whereabouts> Reference() {
    ResetNode();
    DropPackets();
    EXPECT_EQ(6, Toss(kSwitches));
    const std::string log = ReadFile("Varno.log");
    const std::size_t handOver = log.find("handed over");
    if (GetParam()) {
      EXPECT_NE(log.find("handed over", handOver + 1), std::string::npos) << "two hand-overs at least";
    }
    return State();
  }

  // Exactly once: every message where the run that never failed put it,
  // as many times, and no packet left.
  void ExpectExactlyOnce(const std::map<std::string, Whereabouts>& reference, const std::string& what) {
    std::map<std::string, Whereabouts> state = State();
    for (const auto& [subject, ref] : reference) {
      const Whereabouts& got = state[subject];
      EXPECT_TRUE(got == ref) << what << ": " << subject << " base " << got.base << " packets " << got.packets
                              << " dups " << got.dups << " bad " << got.bad << " mail " << got.mail;
    }
    EXPECT_EQ(0, Count("in")) << what;
  }

  // The toss without a fault, through `fs`, to count its operations.
  void RunUncut(FileSystem& fs) {
    ResetNode();
    DropPackets();
    EXPECT_EQ(6, Toss(kSwitches, &fs));
  }
};

TEST_P(TossFaultTest, StoppedDeadAtEveryChangeThenAFreshRunLosesNothing) {
  std::map<std::string, Whereabouts> reference = Reference();
  KillingFileSystem counter(files, 0);
  RunUncut(counter);
  ASSERT_GT(counter.changes(), 20);
  for (int killAt = 1; killAt <= counter.changes(); ++killAt) {
    ResetNode();
    DropPackets();
    KillingFileSystem killing(files, killAt, killAt % 2 == 0);
    try {
      Toss(kSwitches, &killing);
    } catch (const ProcessKilled&) {
    }
    int code = Toss(kSwitches);
    EXPECT_TRUE(code == 0 || code == 4 || code == 5 || code == 6) << "kill at " << killAt << ": exit " << code;
    ExpectExactlyOnce(reference, "kill at " + std::to_string(killAt));
  }
}

TEST_P(TossFaultTest, FullDiskAtEveryWriteThenARerunReachesTheSameState) {
  std::map<std::string, Whereabouts> reference = Reference();
  CountingFileSystem counter(files);
  RunUncut(counter);
  for (int failAt = 1; failAt <= counter.writes; ++failAt) {
    ResetNode();
    DropPackets();
    FailingWriteFileSystem failing(files, failAt);
    int code = Toss(kSwitches, &failing);
    // A log line that cannot be written costs only that line.
    EXPECT_TRUE(code == 3 || code == 6) << "write " << failAt << ": exit " << code;
    Toss(kSwitches);
    ExpectExactlyOnce(reference, "full at write " + std::to_string(failAt));
  }
}

TEST_P(TossFaultTest, PowerLossAtEveryChangeComesBackAtAGroupBoundary) {
  std::map<std::string, Whereabouts> reference = Reference();
  int total = 0;
  {
    ResetNode();
    DropPackets();
    PowerLossFileSystem disk(files);
    EXPECT_EQ(6, Toss(kSwitches, &disk));
    total = disk.changes();
  }
  for (int cutAt = 1; cutAt <= total; ++cutAt) {
    ResetNode();
    DropPackets();
    PowerLossFileSystem disk(files);
    disk.InMachine(system);
    disk.CutPowerAt(cutAt);
    try {
      Toss(kSwitches, &disk);
    } catch (const ProcessKilled&) {
    }
    disk.LosePower();
    Toss(kSwitches);
    ExpectExactlyOnce(reference, "power lost at " + std::to_string(cutAt));
  }
}

INSTANTIATE_TEST_SUITE_P(MaxPacket, TossFaultTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "HandOvers" : "Default"; });

}  // namespace
