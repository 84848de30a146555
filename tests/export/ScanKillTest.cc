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

    std::map<std::string, int> sent;
    for (const PackedCopy& copy : PacketFor(2, 250, 20)) ++sent[copy.subject];
    int twice = 0;
    for (int n = 0; n < 4; ++n) {
      std::string subject = "S" + std::to_string(n);
      // Only the message in hand may go twice: killed after its copies
      // and before its signature (echomail) or its header (netmail).
      EXPECT_LE(1, sent[subject]) << "kill at " << k << ", " << subject;
      EXPECT_GE(2, sent[subject]) << "kill at " << k << ", " << subject;
      if (sent[subject] == 2) ++twice;
      HudsonHeader h = StoredHeader(static_cast<std::size_t>(n));
      EXPECT_FALSE(TestByteBit(h.msgAttr, echomail() ? kMsgAttrEchomailWaiting : kMsgAttrNetmailWaiting))
          << "kill at " << k << ", " << subject;
    }
    EXPECT_GE(1, twice) << "kill at " << k;
    EXPECT_FALSE(FileThere(IndexName())) << "kill at " << k;
    EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL")) << "kill at " << k;
    if (!echomail()) {
      // Wherever the kill came, each sent message is charged once.
      std::int16_t credit = CreditOf(ReadFile("bbs/USERS.BBS"), 0);
      EXPECT_EQ(96, credit) << "kill at " << k;
    }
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

    std::map<std::string, int> sent;
    for (const PackedCopy& copy : PacketFor(2, 250, 20)) ++sent[copy.subject];
    for (int n = 0; n < 4; ++n) {
      std::string subject = "S" + std::to_string(n);
      EXPECT_LE(1, sent[subject]) << "power lost at " << k << ", " << subject;
      EXPECT_GE(2, sent[subject]) << "power lost at " << k << ", " << subject;
      HudsonHeader h = StoredHeader(static_cast<std::size_t>(n));
      EXPECT_FALSE(TestByteBit(h.msgAttr, echomail() ? kMsgAttrEchomailWaiting : kMsgAttrNetmailWaiting))
          << "power lost at " << k << ", " << subject;
    }
    EXPECT_FALSE(FileThere(IndexName())) << "power lost at " << k;
    EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL")) << "power lost at " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(BothScans, ScanKillTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Echomail" : "Netmail"; });

}  // namespace
