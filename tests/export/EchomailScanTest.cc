/*
 * Runs the echomail scan on a sample node whose message base holds locally written messages, then
 * reads back the packets for each link and the stored headers. StartNode writes the messages and
 * the configuration, Scan does the export, and the checks compare copies sent with the waiting
 * flag left in each header. Messages are addressed by record number, in the order they were given
 * to StartNode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/EchomailScan.h"
#include "export/ScanFixture.h"
#include "foundation/Bits.h"

namespace {

// Lines end in a bare \r, as in message text. The origin line carries an address without a point,
// and the exported copies show it with the point added, as in 2:250/10.0.
const char kText[] = "Hello there.\r--- test\r * Origin: The sample node (2:250/10)\r";

class EchomailScanTest : public ScanFixture {
 protected:
  // Sets both export settings before each scan, because StartNode may have been called again since
  // the last one.
  void Scan() {
    run().settings.echoExport = true;
    run().settings.echoPacket = true;
    EchomailScan(run());
  }
  static bool Waiting(const HudsonHeader& h) { return TestByteBit(h.msgAttr, kMsgAttrEchomailWaiting); }
};

TEST_F(EchomailScanTest, LocalMessageGoesToEveryLinkFacingItWithOurSeenByAndPath) {
  // A second own address in zone 1, with a link there: that link sees it.
  StartNode({LocalEcho(2, "First", kText)}, {}, "NODE 1:100/5\r\n",
            "Origin line\r\n2 FIDO.TEST 2:250/20 21 1:100/7\r\n");
  // Lists record 0 as waiting; the scan must remove this file once the message is exported.
  WriteFile("bbs/ECHOMAIL.BBS", IndexFile({0}));
  Scan();

  // "21" in the area line takes zone and net from the address before it, so both nodes are in
  // 2:250.
  for (int node : {20, 21}) {
    std::vector<PackedCopy> copies = PacketFor(2, 250, static_cast<std::int16_t>(node));
    ASSERT_EQ(1u, copies.size()) << node;
    EXPECT_EQ(node, copies[0].destNode);
    EXPECT_EQ(10, copies[0].origNode);
    EXPECT_EQ("First", copies[0].subject);
    EXPECT_EQ(std::string("AREA:FIDO.TEST\rHello there.\r--- test\r * Origin: The sample node (2:250/10.0)\r\n") +
                  "SEEN-BY: 250/10 20 21\r\x01PATH: 250/10\r",
              copies[0].body)
        << node;
  }
  // The link in zone 1 gets our address of that zone in the origin, SEEN-BY and PATH lines, and
  // the seen-by lists of the two zones do not mix.
  std::vector<PackedCopy> zone1 = PacketFor(1, 100, 7);
  ASSERT_EQ(1u, zone1.size());
  EXPECT_EQ(std::string("AREA:FIDO.TEST\rHello there.\r--- test\r * Origin: The sample node (1:100/5.0)\r\n") +
                "SEEN-BY: 100/5 7\r\x01PATH: 100/5\r",
            zone1[0].body);

  HudsonHeader h = StoredHeader(0);
  EXPECT_FALSE(Waiting(h));
  EXPECT_TRUE(run().run.echoTossed);
  EXPECT_FALSE(FileThere("bbs/ECHOMAIL.BBS"));
}

TEST_F(EchomailScanTest, SecondCopyOfALocalMessageIsADuplicateAndMarkedExported) {
  LocalMessage m = LocalEcho(2, "Twice", kText);
  StartNode({m, m});
  Scan();
  // One copy although two messages were waiting; both flags are cleared, or the duplicate would be
  // looked at again in each later scan.
  EXPECT_EQ(1u, PacketFor(2, 250, 20).size());
  EXPECT_FALSE(Waiting(StoredHeader(0)));
  EXPECT_FALSE(Waiting(StoredHeader(1)));
  EXPECT_NE(std::string::npos, Screen().find(" -- Duplicate Killed")) << Screen();

}

TEST_F(EchomailScanTest, MessageResumedAfterItsSignatureIsADuplicateOfItself) {
  // What a run killed between the signature commit and the header write
  // leaves: the copies sent, the signature recorded, the message waiting.
  LocalMessage m = LocalEcho(2, "Resumed", kText);
  StartNode({m});
  Scan();
  StopNode();
  // Writes the same message as waiting again, while the packet and the recorded signature of the
  // first scan stay. One copy in the end means the second scan added none.
  StartNode({m});
  Scan();
  EXPECT_EQ(1u, PacketFor(2, 250, 20).size());
  EXPECT_FALSE(Waiting(StoredHeader(0)));
}

TEST_F(EchomailScanTest, BoardWithoutAreaDamagedTextAndDeletedStayAsTheyAre) {
  LocalMessage noArea = LocalEcho(7, "No area", kText);
  LocalMessage damaged = LocalEcho(2, "Damaged", kText);
  damaged.damaged = true;
  LocalMessage deleted = LocalEcho(2, "Deleted", kText);
  // The constant is a bit number, so it is shifted to make the mask.
  deleted.msgAttr |= 1u << kMsgAttrDeleted;
  StartNode({noArea, damaged, deleted, LocalEcho(2, "Good", kText)});
  Scan();

  // The flag stays set on all three, and only the good message behind them is sent, so one bad
  // message does not stop the scan.
  EXPECT_TRUE(Waiting(StoredHeader(0)));
  EXPECT_TRUE(Waiting(StoredHeader(1)));
  EXPECT_TRUE(Waiting(StoredHeader(2)));
  std::vector<PackedCopy> copies = PacketFor(2, 250, 20);
  ASSERT_EQ(1u, copies.size());
  EXPECT_EQ("Good", copies[0].subject);
  bool noAreaLine = false;
  bool damagedLine = false;
  for (const std::string& line : LogEntries()) {
    if (line == "# No Area declared for message board # 7") noAreaLine = true;
    // Record numbers start at 0, so the damaged message, second in the list, is record 1. The
    // space after it keeps record 10 and the like from matching.
    if (line.rfind(": ", 0) == 0 && line.find("header record 1 ") != std::string::npos) damagedLine = true;
  }
  EXPECT_TRUE(noAreaLine);
  EXPECT_TRUE(damagedLine);
}

}  // namespace
