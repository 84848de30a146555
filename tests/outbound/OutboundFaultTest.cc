#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"
#include "support/FakeSystem.h"
#include "support/FaultFileSystems.h"
#include "support/PowerLossFileSystem.h"

namespace {

using Texts = std::vector<std::string>;

// A pass stopped dead at every change it makes, then a fresh pass on what is
// on disk: every message arrives, no packet or bundle is torn, nothing is
// left behind that the next pass cannot take over.
class OutboundFaultTest : public OutboundFixture {
 protected:
  void LayOut(bool archive) {
    for (const char* d : {"out", "out.003", "arc", "mail"}) std::filesystem::remove_all(Path(d));
    MakeDir("out");
    MakeDir("arc");
    MakeDir("mail");
    WriteFile("out/00FA0014.OUT", Packet(2, 250, 20, 1, "old", true));
    Prepare(2, 250, 20, 2, "a");
    Prepare(2, 250, 21, 1, "b", 1);
    Prepare(3, 100, 5, 1, "z");
    if (archive) {
      // An announced bundle of an earlier day, which the cleanup feeds.
      WriteFile("out/0000FFF6.SU3", "<prev1>");
      WriteFile("out/00FA0014.FLO", "#" + Path("out/0000FFF6.SU3") + "\r\n");
    }
  }

  // Runs one pass with `files`; false if it was killed.
  bool Pass(FileSystem& fs, bool ommm, bool archive, System& system = RealSystem()) {
    RunContext run(Platform{fs, clock, console, userBreak, system, programs});
    Configure(run);
    run.settings.ommmMode = ommm;
    run.settings.pktArchive = archive;
    run.settings.arcCommand = "zip %A %F";
    try {
      SendPreparedPackets(run);
    } catch (const ProcessKilled&) {
      return false;
    }
    return true;
  }

  void ExpectAllDeliveredAndNoFlagLeft(const std::string& what) {
    EXPECT_EQ(Delivered(), (Texts{"a1", "a2", "b1", "old1", "z1"})) << what;
    EXPECT_TRUE(Listing("arc/VN_Pkts").empty()) << what;
    for (const char* d : {"out", "out.003"}) {
      for (const std::string& name : Listing(d)) {
        EXPECT_FALSE(name.ends_with(".bsy") || name.ends_with(".tmp")) << what << ": " << name;
      }
    }
  }

  // Every message text found in finished packets, bundles (the fake
  // archiver writes the texts) and prepared packets; "torn" for a packet
  // that does not read whole.
  Texts Delivered() {
    Texts texts;
    for (const char* d : {"out", "out.003", "arc"}) {
      for (const std::string& name : Listing(d)) {
        std::string path = std::string(d) + "/" + name;
        if (std::filesystem::is_directory(Path(path))) continue;
        std::string bytes = ReadFile(path);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        if (upper.ends_with("LO") || upper.ends_with(".MSG")) continue;
        if (upper.find(".MO") != std::string::npos || upper.find(".SU") != std::string::npos) {
          for (std::size_t at = 0; (at = bytes.find('<', at)) != std::string::npos; ++at) {
            texts.push_back(bytes.substr(at + 1, bytes.find('>', at) - at - 1));
          }
          continue;
        }
        std::string whole = std::string(d) == "arc" ? bytes + std::string(2, '\0') : bytes;
        for (const std::string& t : Messages(whole)) texts.push_back(t);
      }
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
  }

  void EveryKill(bool ommm, bool archive) {
    programs.action = [](const FakeProgramRunner::Call& call) {
      std::ifstream packet(call.directory + call.arguments[1], std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(packet)), {});
      std::ofstream bundle(call.arguments[0], std::ios::binary | std::ios::app);
      for (const std::string& t : Messages(bytes)) bundle << "<" << t << ">";
    };
    int kills = 0;
    for (int killAt = 1;; ++killAt) {
      LayOut(archive);
      PosixFileSystem base;
      KillingFileSystem dying(base, killAt, true);
      bool finished = Pass(dying, ommm, archive);
      PosixFileSystem fresh;
      ASSERT_TRUE(Pass(fresh, ommm, archive)) << killAt;
      std::string what = "killed at change " + std::to_string(killAt);
      Texts expected = archive ? Texts{"a1", "a2", "b1", "old1", "prev1", "z1"} : Texts{"a1", "a2", "b1", "old1", "z1"};
      EXPECT_EQ(Delivered(), expected) << what;
      EXPECT_EQ(Listing("arc"), (Texts{"VN_Pkts", "VN_Work"})) << what;
      EXPECT_TRUE(Listing("arc/VN_Pkts").empty()) << what;
      EXPECT_TRUE(Listing("arc/VN_Work").empty()) << what;
      for (const char* d : {"out", "out.003"}) {
        for (const std::string& name : Listing(d)) {
          EXPECT_FALSE(name.ends_with(".bsy") || name.ends_with(".tmp")) << what << ": " << name;
        }
      }
      if (finished) break;
      ++kills;
    }
    EXPECT_GT(kills, 10);
  }
};

TEST_F(OutboundFaultTest, PlainPassWithFlowFiles) { EveryKill(true, false); }
TEST_F(OutboundFaultTest, PlainPassWithAttachMessages) { EveryKill(false, false); }
TEST_F(OutboundFaultTest, ArchivePass) { EveryKill(true, true); }

}  // namespace

namespace {

// Busy flags are never forced, so a power loss may leave one without its
// id; after the restart the next pass takes it over. Whatever the loss kept,
// every message goes out in a packet that ends in one end word.
TEST_F(OutboundFaultTest, PowerLossAtEveryChangeLeavesNoTornPacketAndNoNodeBusy) {
  FakeSystem machine;
  int total = 0;
  {
    LayOut(false);
    PosixFileSystem base;
    PowerLossFileSystem counter(base);
    ASSERT_TRUE(Pass(counter, true, false, machine));
    total = counter.changes();
  }
  int emptyFlags = 0;
  for (int seed = 0; seed <= 3; ++seed) {
    for (int cutAt = 1; cutAt <= total; ++cutAt) {
      LayOut(false);
      PosixFileSystem base;
      std::unique_ptr<PowerLossFileSystem> power;
      if (seed == 0) {
        power = std::make_unique<PowerLossFileSystem>(base);
      } else {
        power = std::make_unique<ReorderingPowerLossFileSystem>(base, seed * 1000 + cutAt);
      }
      power->InMachine(machine);
      power->CutPowerAt(cutAt);
      Pass(*power, true, false, machine);
      power->LosePower();
      for (const char* d : {"out", "out.003"}) {
        for (const std::string& name : Listing(d)) {
          if (name.ends_with(".bsy") && ReadFile(std::string(d) + "/" + name).empty()) ++emptyFlags;
        }
      }
      ++machine.pid;
      PosixFileSystem fresh;
      ASSERT_TRUE(Pass(fresh, true, false, machine)) << cutAt;
      ExpectAllDeliveredAndNoFlagLeft("power lost at change " + std::to_string(cutAt) + " seed " +
                                      std::to_string(seed));
    }
  }
  EXPECT_GT(emptyFlags, 0);
}

// A hold packet bundled by a pass killed at every change, then a pass to the
// end: its messages are in the bundle once, and the bundle is announced once,
// on hold, whatever the step the kill hit.
TEST_F(OutboundFaultTest, BundleIsAnnouncedOnceWithItsFlavourAfterAKillAnywhere) {
  programs.action = [](const FakeProgramRunner::Call& call) {
    std::ifstream packet(call.directory + call.arguments[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(packet)), {});
    std::ofstream bundle(call.arguments[0], std::ios::binary | std::ios::app);
    for (const std::string& t : Messages(bytes)) bundle << "<" << t << ">";
  };
  for (int killAt = 1;; ++killAt) {
    for (const char* d : {"out", "arc", "mail"}) std::filesystem::remove_all(Path(d));
    MakeDir("out");
    MakeDir("arc");
    MakeDir("mail");
    Prepare(2, 250, 20, 2, "h", 9);
    PosixFileSystem base;
    KillingFileSystem dying(base, killAt);  // kill -9: no write is torn
    bool finished = Pass(dying, true, true);
    PosixFileSystem fresh;
    ASSERT_TRUE(Pass(fresh, true, true)) << killAt;
    std::string what = "killed at change " + std::to_string(killAt);
    std::vector<std::string> bundles;
    for (const std::string& name : Listing("out")) {
      if (name.starts_with("0000FFF6.")) bundles.push_back(name);
    }
    ASSERT_EQ(bundles.size(), 1u) << what;
    EXPECT_EQ(ReadFile("out/" + bundles[0]), "<h1><h2>") << what;
    EXPECT_EQ(ReadFile("out/00FA0014.HLO"), "#" + Path("out/" + bundles[0]) + "\r\n") << what;
    EXPECT_FALSE(FileThere("out/00FA0014.FLO")) << what;
    EXPECT_TRUE(Listing("arc/VN_Work").empty()) << what;
    if (finished) break;
  }
}

}  // namespace
