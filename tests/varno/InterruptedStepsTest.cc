// What a killed run leaves of its outbound step and its unpacking is taken
// care of by the next run, whatever that run's switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageAttributes.h"
#include "foundation/OutboundFileNames.h"
#include "outbound/BundleStep.h"
#include "outbound/OutboundNames.h"
#include "support/MailMaker.h"
#include "support/TossNode.h"
#include "varno/ConfigCheck.h"

namespace {

using Texts = std::vector<std::string>;

class InterruptedStepsTest : public TossNodeFixture {
 protected:
  const std::string bundle = "out/0000FFF6.MO0";

  // Three leftovers of a killed run: a work packet taken out of the prepared
  // packets, a hold bundle replaced but neither announced nor rid of its
  // work packet, and an unpacking whose packets were made and recorded.
  void LeaveInterruptedSteps() {
    ResetNode();
    TestMail a;
    a.destination = {2, 250, 20, 0};
    a.subject = "Waiting";
    MakeDir("arc/VN_Work");
    WriteFile("arc/VN_Work/Z0512000.PKT", PacketOf({2, 250, 10, 0}, {2, 250, 20, 0}, {a}));
    WriteFile("arc/VN_Work/H0512001.PKT", PacketOf({2, 250, 10, 0}, {2, 250, 20, 0}, {a}));
    WriteFile(bundle, "bundled");
    auto run = std::make_unique<RunContext>(Platform{files, clock, console, userBreak, system});
    StartUpIn(*run, {"OMMM"});
    BundleStep step;
    step.workPacket = dir + "arc/VN_Work/H0512001.PKT";
    step.bundle = Path(bundle);
    step.temporary = dir + "out/vnbundle.tmp";
    step.flavour = kFlavourHold;
    step.node = {2, 250, 20};
    step.announceFlowLine = true;
    WriteBundleStep(*run, step);

    WriteFile("in/00010002.SU0", "bundle");
    MakeDir("in/VN_Unpack");
    WriteFile("in/VN_Unpack/one.pkt", "unpacked");
    std::vector<DirEntry> found;
    ASSERT_TRUE(files.FindFiles(Path("in/00010002.SU0"), found).ok());
    ASSERT_EQ(found.size(), 1u);
    WriteFile("in/VN_Unpack/VN_Unpack.Ok", Path("in/00010002.SU0") + "\n" + std::to_string(found[0].size) + " " +
                                               std::to_string(static_cast<long long>(found[0].modified)) + "\n");
  }
};

TEST_F(InterruptedStepsTest, EveryRunFinishesWhatNeedsNoChildAndPutsTheRestBack) {
  const struct {
    Texts switches;
    bool sends;  // the packet put back goes out in the same run
  } cases[] = {
      {{"NP"}, true}, {{"EP"}, true}, {{"PF"}, false}, {{"PI"}, false},
      {{"EE", "NE"}, false}, {{"EI", "NI"}, false}, {{}, false},
  };
  for (const auto& c : cases) {
    std::string what = c.switches.empty() ? "no switch" : c.switches.front();
    LeaveInterruptedSteps();
    Texts switches = c.switches;
    switches.push_back("OMMM");
    Toss(switches);

    EXPECT_EQ(ReadFile("out/00FA0014.HLO"), "#" + Path(bundle) + "\r\n") << what;
    EXPECT_EQ(Names("arc/VN_Work"), Texts{}) << what;
    EXPECT_FALSE(FileThere("in/VN_Unpack")) << what;
    EXPECT_FALSE(FileThere("in/00010002.SU0")) << what;
    if (c.sends) {
      EXPECT_EQ(Names("arc/VN_Pkts"), Texts{}) << what;
      EXPECT_NE(SentTo(250, 20).find("Waiting"), std::string::npos) << what;
    } else {
      EXPECT_EQ(Names("arc/VN_Pkts"), (Texts{DestinationFileName(2, 250, 20, 0)})) << what;
      EXPECT_FALSE(FileThere("out/00FA0014.OUT")) << what;
    }
    // A packet the unpacking made waits for a run that tosses; PI tosses it
    // here (it is no packet, so it is set aside).
    EXPECT_EQ(Count("in"), 1) << what;
  }
}

TEST_F(InterruptedStepsTest, ConfigurationCheckRecoversNothing) {
  LeaveInterruptedSteps();
  std::vector<Texts> before = {Names("arc/VN_Work"), Names("in/VN_Unpack"), Names("out"), Names("arc"), Names("in")};
  auto run = std::make_unique<RunContext>(Platform{files, clock, console, userBreak, system});
  run->run.parameters = {"NP", "EP", "PF", "PU", "OMMM"};
  CheckVarno(*run);
  EXPECT_EQ(before,
            (std::vector<Texts>{Names("arc/VN_Work"), Names("in/VN_Unpack"), Names("out"), Names("arc"), Names("in")}));
}

}  // namespace
