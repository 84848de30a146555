// Packets for our 4D points go into their node's point directory of the
// binkley-style outbound, and come back to their own prepared packet when a
// pass is killed.
#include <gtest/gtest.h>

#include "foundation/OutboundFileNames.h"
#include "outbound/OutboundFixture.h"
#include "outbound/PacketFiles.h"
#include "outbound/SendPackets.h"

namespace {

using Texts = std::vector<std::string>;

class PointPassTest : public OutboundFixture {
 protected:
  // A prepared packet for our point 2:250/10.`point`, product 53 with the
  // point at 40.
  std::string PreparePoint(std::int16_t point, int messages, const std::string& tag) {
    std::string bytes = Packet(2, 250, 10, messages, tag);
    bytes[40] = static_cast<char>(point);
    const std::string name = DestinationFileName(2, 250, 10, 0, point);
    WriteFile("arc/VN_Pkts/" + name, bytes);
    return arc + "VN_Pkts/" + name;
  }
};

TEST_F(PointPassTest, PointPacketsLandInThePointDirectoryAndGoBesideAWaitingOne) {
  ctx.settings.ommmMode = true;
  PreparePoint(4, 2, "p");
  Prepare(2, 250, 20, 1, "n");
  SendPreparedPackets(ctx);
  EXPECT_EQ(Listing("out"), (Texts{"00FA0014.OUT", "00fa000a.pnt"}));
  EXPECT_EQ(Listing("out/00fa000a.pnt"), Texts{"00000004.OUT"});  // the busy flag is gone
  PreparePoint(4, 1, "q");
  SendPreparedPackets(ctx);
  EXPECT_EQ(Messages(ReadFile("out/00fa000a.pnt/00000004.OUT")), (Texts{"p1", "p2"}));
  Texts point = Listing("out/00fa000a.pnt");
  ASSERT_EQ(point.size(), 3u);
  EXPECT_EQ(point[0], "00000004.FLO");
  EXPECT_EQ(Messages(ReadFile("out/00fa000a.pnt/" + point[2])), (Texts{"q1"}));
  EXPECT_EQ(ReadFile("out/00fa000a.pnt/00000004.FLO"), "^" + dir + "out/00fa000a.pnt/" + point[2] + "\r\n");
  EXPECT_EQ(Listing("arc"), (Texts{"VN_Pkts", "VN_Work"}));  // the private directories alone
  EXPECT_TRUE(Listing("arc/VN_Pkts").empty());
}

TEST_F(PointPassTest, AKilledPassGivesThePacketBackToThePoint) {
  const std::string prepared = PreparePoint(4, 2, "p");
  TakeIntoWork(ctx, prepared, 0);
  RecoverInterruptedPass(ctx);
  EXPECT_EQ(Listing("arc/VN_Pkts"), (Texts{DestinationFileName(2, 250, 10, 0, 4)}));
}

TEST_F(PointPassTest, WithoutFlowFilesAnAttachMessageNamesThePoint) {
  PreparePoint(4, 1, "p");
  SendPreparedPackets(ctx);
  Texts packets = Listing("out/00fa000a.pnt");
  ASSERT_EQ(1u, packets.size());
  Texts messages = Listing("mail");
  ASSERT_EQ(1u, messages.size());
  const std::string attach = ReadFile("mail/" + messages[0]);
  EXPECT_NE(attach.find("00fa000a.pnt/" + packets[0]), std::string::npos) << attach;
  EXPECT_NE(attach.find("\x01TOPT 4\r"), std::string::npos) << attach;
}

}  // namespace
