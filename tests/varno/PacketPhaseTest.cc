#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/TossFixture.h"
#include "packet/PacketBytes.h"
#include "support/SampleNode.h"
#include "varno/RunSequence.h"

namespace {

class PacketPhaseTest : public TossFixture {
 protected:
  PacketPhaseTest() {
    WriteSampleNode(dir);
    PacketHeader h = Header();
    SetPacketPasswordText(h, "");
    packet = HeaderBytes(h) + Packed("one\r") + Packed("two\r") + Word(0);
    WriteFile("in/00000001.PKT", packet);
  }

  int Run(MessageRouter* router) {
    auto run = NewRun(files);
    // Clears the settings NewRun made, so that the run takes them from the control file.
    run->settings = RunSettings{};
    run->run.parameters = {"PI"};
    run->router = router;
    return RunVarno(*run);
  }

  std::string packet;
};

TEST_F(PacketPhaseTest, TheRunSequenceTossesTheInboundDirectoryThroughTheRouter) {
  RecordingRouter router;
  router.baseFile = Path("base.txt");
  EXPECT_EQ(0, Run(&router));
  EXPECT_EQ((std::vector<std::string>{"one\r", "two\r"}), router.routed);
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

// A stop inside a message leaves the packet's group open: the next run
// undoes it and tosses the packet from its start, each message once.
TEST_F(PacketPhaseTest, AStopInsideAMessageIsUndoneByTheNextRun) {
  RecordingRouter stopping;
  stopping.baseFile = Path("base.txt");
  stopping.stopOn = "two\r";
  EXPECT_EQ(255, Run(&stopping));
  EXPECT_TRUE(FileThere("quarn/Varno.CRF"));
  RecordingRouter next;
  next.baseFile = Path("base.txt");
  EXPECT_EQ(0, Run(&next));
  EXPECT_EQ((std::vector<std::string>{"one\r", "two\r"}), next.routed);
  EXPECT_EQ((std::vector<std::string>{"one\r", "two\r"}), BaseTexts());
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

// Asks for a stop while the message is routed, as a signal would.
class BreakingRouter : public RecordingRouter {
 public:
  ManualUserBreak* userBreak = nullptr;
  void RouteMessage(RunContext& ctx) override {
    RecordingRouter::RouteMessage(ctx);
    userBreak->requested = true;
  }
};

// A user break waits for the message in hand: the group ends after it, the
// run leaves with 255 and the next run goes on with the next message.
TEST_F(PacketPhaseTest, AUserBreakEndsTheGroupAfterTheMessageInHand) {
  BreakingRouter stopping;
  stopping.baseFile = Path("base.txt");
  stopping.userBreak = &userBreak;
  EXPECT_EQ(255, Run(&stopping));
  EXPECT_EQ(std::vector<std::string>{"one\r"}, stopping.routed);
  userBreak.requested = false;
  RecordingRouter next;
  next.baseFile = Path("base.txt");
  EXPECT_EQ(0, Run(&next));
  EXPECT_EQ(std::vector<std::string>{"two\r"}, next.routed);
  EXPECT_EQ((std::vector<std::string>{"one\r", "two\r"}), BaseTexts());
  EXPECT_FALSE(FileThere("in/00000001.PKT"));
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

}  // namespace
