/*
 * Runs ForwardWholePacket on small packets written to disk and checks both the outcome and the
 * bytes left behind. A whole packet is added to its node's working packet, which is created if
 * absent, while a torn one is renamed as bad. A write that fails midway ends the run with the
 * working packet as it was.
 */
#include <gtest/gtest.h>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "import/PacketForward.h"
#include "outbound/OutboundFixture.h"
#include "support/FaultFileSystems.h"

namespace {

using Texts = std::vector<std::string>;

class PacketForwardTest : public OutboundFixture {
 protected:
  std::string Working(std::int16_t node) { return "arc/VN_Pkts/" + DestinationFileName(2, 250, node, 0); }
};

TEST_F(PacketForwardTest, AppendedBehindAnExistingWorkingPacketWithoutSecondHeaderOrEndWord) {
  WriteFile(Working(20), Packet(2, 250, 20, 1, "w"));
  WriteFile("in/fwd.pkt", Packet(2, 250, 20, 2, "f", true));
  EXPECT_EQ(ForwardWholePacket(ctx, Path("in/fwd.pkt")), ForwardOutcome::Forwarded);
  std::string working = ReadFile(Working(20));
  // The working packet carries no end word, so two zero bytes are added before it is parsed.
  EXPECT_EQ(Messages(working + std::string(2, '\0')), (Texts{"w1", "f1", "f2"}));
  // The packet is left to its unit's group, which deletes it once done.
  EXPECT_TRUE(FileThere("in/fwd.pkt"));
  EXPECT_EQ(LogWith("Forwarding").front(), "  Forwarding Packet to 2:250/20");
}

TEST_F(PacketForwardTest, NewWorkingPacketNamesTheNodeAndCopiesThroughTheLastWholeMessage) {
  // Bytes behind the end word are not copied.
  WriteFile("in/fwd.pkt", Packet(2, 250, 21, 1, "f", true) + "junk");
  ForwardWholePacket(ctx, Path("in/fwd.pkt"));
  std::string working = ReadFile(Working(21));
  EXPECT_EQ(Messages(working + std::string(2, '\0')), (Texts{"f1"}));
  // One byte is enough here, since 21 fits in the low byte of the node word.
  EXPECT_EQ(working[2], 21);  // destination node
  EXPECT_EQ(working[40], 0);  // point 0
}

TEST_F(PacketForwardTest, TornPacketIsSetAsideAndNothingCopied) {
  std::string whole = Packet(2, 250, 20, 2, "f", true);
  // Seven bytes take the end word and the last five bytes of f2, while f1 stays whole and still
  // must not be forwarded.
  WriteFile("in/fwd.pkt", whole.substr(0, whole.size() - 7));
  EXPECT_EQ(ForwardWholePacket(ctx, Path("in/fwd.pkt")), ForwardOutcome::SetAside);
  EXPECT_FALSE(FileThere(Working(20)));
  EXPECT_TRUE(FileThere("in/BadPkt.000"));
}

TEST_F(PacketForwardTest, FailedWriteCutsTheWorkingPacketBack) {
  std::string before = Packet(2, 250, 20, 1, "w");
  WriteFile(Working(20), before);
  WriteFile("in/fwd.pkt", Packet(2, 250, 20, 2, "f", true));
  FailingWriteFileSystem failing(files, 2);  // the first write is the log line
  RunContext run(Platform{failing, clock, console, userBreak, RealSystem(), programs});
  Configure(run);
  EXPECT_EQ(TerminationOf([&] { ForwardWholePacket(run, Path("in/fwd.pkt")); }), 101);
  // Keeping both files unchanged means a later run can forward the packet without losing or
  // doubling f1 and f2.
  EXPECT_EQ(ReadFile(Working(20)), before);
  EXPECT_TRUE(FileThere("in/fwd.pkt"));
}

}  // namespace
