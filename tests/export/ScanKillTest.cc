#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/EchomailScan.h"
#include "export/NetmailScan.h"
#include "export/ScanFixture.h"
#include "foundation/Bits.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultFileSystems.h"
#include "support/PowerLossFileSystem.h"

namespace {

// A scan stopped dead at every change it makes in turn, then, after the
// board has written a fresh index of its own, a run that goes to the end.
class ScanKillTest : public ScanFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool echomail() const { return GetParam(); }

  std::vector<LocalMessage> Base() const {
    std::vector<LocalMessage> messages;
    for (int n = 0; n < 4; ++n) {
      std::string subject = "S" + std::to_string(n);
      LocalMessage m = echomail() ? LocalEcho(2, subject, "Text.\r * Origin: here (2:250/10)\r")
                                  : LocalNet(1, 2, 250, 20, "Jane Sysop", 1);
      m.subject = subject;
      messages.push_back(m);
    }
    return messages;
  }
  std::string IndexName() const { return echomail() ? "bbs/ECHOMAIL.BBS" : "bbs/NETMAIL.BBS"; }

  void Scan() {
    run().settings.echoPacket = run().settings.netPacket = true;
    if (echomail()) {
      EchomailScan(run());
    } else {
      NetmailScan(run());
    }
  }

  // Wherever the scan stopped: each message went to the link once, is
  // marked, and its writer was charged once; nothing of the scan is left.
  void ExpectEachSentAndChargedOnce(const std::string& where) {
    std::map<std::string, int> sent;
    for (const PackedCopy& copy : PacketFor(2, 250, 20)) ++sent[copy.subject];
    for (int n = 0; n < 4; ++n) {
      std::string subject = "S" + std::to_string(n);
      EXPECT_EQ(1, sent[subject]) << where << ", " << subject;
      HudsonHeader h = StoredHeader(static_cast<std::size_t>(n));
      EXPECT_FALSE(TestByteBit(h.msgAttr, echomail() ? kMsgAttrEchomailWaiting : kMsgAttrNetmailWaiting))
          << where << ", " << subject;
    }
    if (!echomail()) {
      EXPECT_EQ(96, CreditOf(ReadFile("bbs/USERS.BBS"), 0)) << where;
    }
    EXPECT_FALSE(FileThere(IndexName())) << where;
    EXPECT_FALSE(FileThere("bbs/VN_ECHO.IDX") || FileThere("bbs/VN_NET.IDX")) << where;
    EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL")) << where;
  }

  // Lays the node afresh; its index lists message 0 and then an entry past
  // the end, so the scan walks and then falls back to the full scan.
  void LayFreshNode() {
    for (const char* d : {"out", "mail", "quarn", "bbs"}) std::filesystem::remove_all(dir + d);
    LayNode(Base(), {{"Jane Sysop", 100}});
    WriteFile(IndexName(), IndexFile({0, 9}));
  }
};

TEST_P(ScanKillTest, KilledAnywhereEveryWaitingMessageLeavesAndNothingIsLost) {
  // A run that is never stopped counts the changes of start-up and scan.
  LayFreshNode();
  int startChanges = 0;
  int scanChanges = 0;  // of the first run, which also creates the log file
  {
    PosixFileSystem posix;
    KillingFileSystem watching(posix, 0);
    OpenNode(&watching);
    startChanges = watching.changes();
    Scan();
    scanChanges = watching.changes() - startChanges;
    StopNode();
  }
  ASSERT_GT(scanChanges, 4);

  bool killed = true;
  for (int k = 1; killed; ++k) {
    ASSERT_LE(k, scanChanges + 5) << "the scan never ends";
    LayFreshNode();
    {
      PosixFileSystem posix;
      KillingFileSystem killing(posix, startChanges + k);
      OpenNode(&killing);
      try {
        Scan();
        killed = false;
        StopNode();
      } catch (const ProcessKilled&) {
        DropNode();
      }
    }
    // The board lists its last message in a new index meanwhile.
    WriteFile(IndexName(), IndexFile({3}));
    OpenNode();
    Scan();
    StopNode();

    ExpectEachSentAndChargedOnce("kill at " + std::to_string(k));
  }
}

TEST_P(ScanKillTest, PowerLostAnywhereEveryWaitingMessageLeavesAndNothingIsLost) {
  LayFreshNode();
  int startChanges = 0;
  int scanChanges = 0;
  {
    PosixFileSystem posix;
    PowerLossFileSystem disk(posix);
    OpenNode(&disk);
    startChanges = disk.changes();
    Scan();
    scanChanges = disk.changes() - startChanges;
    StopNode();
  }
  for (int k = 1; k <= scanChanges + 1; ++k) {
    LayFreshNode();
    {
      PosixFileSystem posix;
      PowerLossFileSystem disk(posix);
      disk.CutPowerAt(startChanges + k);
      OpenNode(&disk);
      try {
        Scan();
      } catch (const ProcessKilled&) {
      }
      DropNode();
      disk.LosePower();
    }
    OpenNode();
    Scan();
    StopNode();

    ExpectEachSentAndChargedOnce("power lost at " + std::to_string(k));
  }
}

TEST_P(ScanKillTest, StopFinishesTheMessageInHandAndTheNextRunSendsTheRest) {
  LayFreshNode();
  OpenNode();
  userBreak.requested = true;
  EXPECT_EQ(kUserBreakCode, TerminationOf([&] { Scan(); }));
  StopNode();
  userBreak.requested = false;
  // The first message went whole: copy, mark and charge; no other did.
  std::map<std::string, int> sent;
  for (const PackedCopy& copy : PacketFor(2, 250, 20)) ++sent[copy.subject];
  EXPECT_EQ((std::map<std::string, int>{{"S0", 1}}), sent);
  for (std::size_t n = 0; n < 4; ++n) {
    EXPECT_EQ(n > 0, TestByteBit(StoredHeader(n).msgAttr,
                                 echomail() ? kMsgAttrEchomailWaiting : kMsgAttrNetmailWaiting))
        << n;
  }
  if (!echomail()) {
    EXPECT_EQ(99, CreditOf(ReadFile("bbs/USERS.BBS"), 0));
  }

  OpenNode();
  Scan();
  StopNode();
  ExpectEachSentAndChargedOnce("after the stop");
}

INSTANTIATE_TEST_SUITE_P(BothScans, ScanKillTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Echomail" : "Netmail"; });

}  // namespace
