#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "support/PeerProgram.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kBinkd = "/usr/sbin/binkd";

// Two binkd on 127.0.0.1: ours (2:250/10) polls 2:250/20 and sends what
// varno left in its outbound; both sides ask for the session password.
class BinkdPeerTest : public OutboundFixture {
 protected:
  bool PeerReady() { return PeerInstalled(kBinkd); }

  // B listens on `port`; A calls it there.
  void WriteConfigs(int port) {
    for (const char* d : {"b/in", "b/out", "a/tmp", "b/tmp", "a/in"}) MakeDir(d);
    auto common = [&](const std::string& self, const std::string& address) {
      return "domain fidonet " + Path(self + "/out") + " 2\naddress " + address +
             "@fidonet\nsysname " + self + "\nsysop x\nlocation x\nnodeinfo 9600,TCP,BINKP\n"
             "inbound " + Path(self + "/in") + "\ninbound-nonsecure " + Path(self + "/in") +
             "\ntemp-inbound " + Path(self + "/tmp") + "\nlog " + Path(self + ".log") + "\nloglevel 4\n";
    };
    WriteFile("a.cfg", common("a", "2:250/10") + "node 2:250/20@fidonet 127.0.0.1:" + std::to_string(port) +
                           " secret -\n");
    WriteFile("b.cfg", common("b", "2:250/20") + "iport " + std::to_string(port) +
                           "\nnode 2:250/10@fidonet - secret -\n");
  }

  int ListenLines() {
    const std::string log = ReadFile("b.log");
    int n = 0;
    for (std::size_t at = log.find("listen on"); at != std::string::npos; at = log.find("listen on", at + 1)) ++n;
    return n;
  }

  // Starts the receiver, polls it from our side, stops the receiver once
  // its session is over.
  void Exchange() {
    // A port found free can be taken by another process before binkd binds
    // it; then binkd ends, and another port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = FreeLocalPort();
      ASSERT_GT(port, 0);
      WriteConfigs(port);
      const int listening = ListenLines();
      PeerProcess receiver(kBinkd, {"-s", Path("b.cfg")}, dir, Path("b.out"));
      ASSERT_TRUE(receiver.started());
      bool up = false;
      for (int i = 0; i < 400 && !(up = ListenLines() > listening) && receiver.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (!up) continue;
      EXPECT_EQ(0, RunPeer(kBinkd, {"-p", "-P", "2:250/20@fidonet", Path("a.cfg")}, dir, Path("a.out"), 30))
          << ReadFile("a.log");
      EXPECT_TRUE(receiver.WaitUntilAlone(30)) << "the receiver's session did not end\n" << ReadFile("b.log");
      return;
    }
    ADD_FAILURE() << "binkd did not listen\n" << ReadFile("b.log");
  }

  // Message texts of every packet in B's inbound, bundles unpacked by us.
  Texts Received() {
    // B gets a context of its own, with the real program runner because unzip has to run; ctx
    // keeps our side's settings.
    RunContext b(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
    Configure(b);
    b.settings.filesPath = Path("b/in/");
    b.settings.unArcPath = MakeDir("b/unarc");
    b.settings.unArcCommand = "unzip -o -qq %A";
    UnpackBundles(b, [](RunContext&, const std::string&, bool) {});
    Texts texts;
    // Packets sent singly arrive in b/in, those from bundles are unpacked into b/unarc.
    for (const char* d : {"b/in", "b/unarc"}) {
      for (const std::string& name : Listing(d)) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        if (!upper.ends_with(".PKT")) continue;
        for (const std::string& t : Messages(ReadFile(std::string(d) + "/" + name))) texts.push_back(t);
      }
    }
    // Sorted because the file names, and so the listing order, say nothing about the order of the
    // texts.
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  void UseOutboundOfA() {
    // WriteConfigs names a/out but does not create it, so this has to run before Exchange too.
    out = MakeDir("a/out");
    ctx.settings.outboundPath = out;
  }
};

TEST_F(BinkdPeerTest, FinishedPacketsAndFlowFileReachThePeer) {
  if (!PeerReady()) GTEST_SKIP() << "binkd is not installed";
  UseOutboundOfA();
  ctx.settings.ommmMode = true;
  Prepare(2, 250, 20, 2, "p");
  SendPreparedPackets(ctx);
  Prepare(2, 250, 20, 1, "q", 1);
  WriteFile("in/report.txt", "attached");
  SendPreparedPackets(ctx);
  WriteFile("a/out/00FA0014.FLO", ReadFile("a/out/00FA0014.FLO") + "^" + Path("in/report.txt") + "\r\n");
  Exchange();
  EXPECT_EQ(Received(), (Texts{"p1", "p2", "q1"}));
  EXPECT_EQ(ReadFile("b/in/report.txt"), "attached");
  EXPECT_TRUE(Listing("a/out").empty()) << ReadFile("a.log");
}

TEST_F(BinkdPeerTest, BundlesAnnouncedForTruncationAreSentAndTruncated) {
  if (!PeerReady()) GTEST_SKIP() << "binkd is not installed";
  if (!std::filesystem::exists("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
  UseOutboundOfA();
  RunContext a(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
  Configure(a);
  a.settings.outboundPath = out;
  a.settings.ommmMode = true;
  a.settings.pktArchive = true;
  a.settings.arcCommand = "zip -j -q %A %F";
  Prepare(2, 250, 20, 3, "z");
  SendPreparedPackets(a);
  Exchange();
  EXPECT_EQ(Received(), (Texts{"z1", "z2", "z3"}));
  // The bundle stays, truncated, for today's sequence; the flow file is done.
  EXPECT_EQ(Listing("a/out"), (Texts{"0000FFF6.MO0"})) << ReadFile("a.log");
  EXPECT_EQ(ReadFile("a/out/0000FFF6.MO0"), "");
  // The next pass deletes it only on another day, and counts past it today.
  Prepare(2, 250, 20, 1, "later");
  SendPreparedPackets(a);
  EXPECT_TRUE(FileThere("a/out/0000FFF6.MO1"));
}

}  // namespace
