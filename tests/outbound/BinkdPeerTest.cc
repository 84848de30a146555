/*
 * Lets two real binkd processes talk to each other, to prove that a mailer understands what the
 * outbound code leaves on disk. A test calls UseOutboundOfA and WriteConfigs, fills the outbound
 * with SendPreparedPackets, runs Exchange, and compares the result of Received with the texts it
 * prepared. What is left in a/out afterwards shows whether the sender regarded the files as
 * delivered.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "support/ProcessRunner.h"

namespace {

using Texts = std::vector<std::string>;

constexpr const char* kBinkd = "/usr/sbin/binkd";
constexpr const char* kTimeout = "/usr/bin/timeout";

// Two binkd on 127.0.0.1: ours (2:250/10) polls 2:250/20 and sends what
// varno left in its outbound; both sides ask for the session password.
class BinkdPeerTest : public OutboundFixture {
 protected:
  // A missing program normally means a skip. With VARNO_REQUIRE_PEERS set, the failure recorded
  // here makes the test fail although the caller skips afterwards.
  bool PeerReady() {
    if (std::filesystem::exists(kBinkd) && std::filesystem::exists(kTimeout)) return true;
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "binkd is not installed";
    return false;
  }

  void WriteConfigs() {
    // Derived from the process id so that parallel runs seldom meet: 20000 to 39999, and up to
    // 40001 with the two offsets below.
    int port = 20000 + static_cast<int>(::getpid() % 20000);
    for (const char* d : {"b/in", "b/out", "a/tmp", "b/tmp", "a/in"}) MakeDir(d);
    auto common = [&](const std::string& self, const std::string& address) {
      return "domain fidonet " + Path(self + "/out") + " 2\naddress " + address +
             "@fidonet\nsysname " + self + "\nsysop x\nlocation x\nnodeinfo 9600,TCP,BINKP\n"
             "inbound " + Path(self + "/in") + "\ninbound-nonsecure " + Path(self + "/in") +
             "\ntemp-inbound " + Path(self + "/tmp") + "\nlog " + Path(self + ".log") + "\nloglevel 4\n";
    };
    WriteFile("a.cfg", common("a", "2:250/10") + "iport " + std::to_string(port + 1) + "\noport " +
                           std::to_string(port + 2) + "\nnode 2:250/20@fidonet 127.0.0.1:" +
                           std::to_string(port) + " secret -\n");
    // The "-" in place of a host gives B nothing to call, so it just answers. Both node lines must
    // carry the same password.
    WriteFile("b.cfg", common("b", "2:250/20") + "iport " + std::to_string(port) +
                           "\nnode 2:250/10@fidonet - secret -\n");
  }

  // Starts the receiver, polls it from our side, stops the receiver.
  void Exchange() {
    // The callback polls while the receiver is running. At most 100 * 50 ms = 5 s of sleep go on
    // waiting for the listener, 0.2 s on settling and 20 s on the poll, which stays below the
    // receiver's own limit of 30 s. The final signal goes to timeout, which passes it on to binkd.
    RunProgram(kTimeout, {"30", kBinkd, "-s", Path("b.cfg")}, dir, [&](pid_t receiver) {
      for (int i = 0; i < 100 && ReadFile("b.log").find("listen on") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      RunProgram(kTimeout, {"20", kBinkd, "-p", "-P", "2:250/20@fidonet", Path("a.cfg")}, dir);
      ::kill(receiver, SIGTERM);
    });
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
  WriteConfigs();
  ctx.settings.ommmMode = true;
  Prepare(2, 250, 20, 2, "p");
  SendPreparedPackets(ctx);
  Prepare(2, 250, 20, 1, "q", 1);
  WriteFile("in/report.txt", "attached");
  SendPreparedPackets(ctx);
  // Added behind what is already announced. The ^ asks the mailer to delete the file once it is
  // sent.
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
  WriteConfigs();
  // The fixture's ctx works with the fake program runner; this context starts the real zip.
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
