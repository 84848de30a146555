// A child program that outlives a killed run must not go on working beside
// the next one.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "outbound/OutboundFixture.h"
#include "support/ProcessRunner.h"
#include "support/SampleNode.h"

namespace {

class OrphanChildTest : public OutboundFixture {
 protected:
  int Lines(const std::string& name) const {
    if (!FileThere(name)) return 0;
    std::string text = ReadFile(name);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // Whether process `pid` runs; a zombie, killed and not reaped yet, does not.
  static bool Alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  }
};

TEST_F(OrphanChildTest, NextRunEndsTheKilledRunsArchiverFirstAndMakesTheBundleOnce) {
  if (!std::filesystem::exists("/usr/bin/zip")) {
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "zip is not installed";
    GTEST_SKIP() << "zip is not installed";
  }
  // An archiver whose first run waits, without writing, until the test says
  // go (or its directory is gone); later runs work at once.
  WriteFile("slowzip", "#!/bin/sh\necho $$ >> " + Path("started") + "\nif [ \"$(wc -l < " + Path("started") +
                           ")\" -eq 1 ]; then\n  while [ ! -e " + Path("go") + " ] && [ -d " + dir +
                           " ]; do sleep 0.05; done\nfi\necho >> " + Path("wrote") +
                           "\nexec zip -j -q \"$1\" \"$2\"\n");
  std::filesystem::permissions(Path("slowzip"), std::filesystem::perms::owner_all);
  WriteSampleNode(dir, "ARCHIVEPATH " + arc + "\r\nARCCOMMAND " + Path("slowzip") + " %A %F\r\n");
  Prepare(2, 250, 20, 2, "a");

  ProcessResult killed = RunProgram(VARNO_BINARY, {"EP", "PA", "OMMM"}, dir, [&](pid_t varno) {
    // Killed once the child runs and the run has recorded it whole (the
    // record follows the start by the time of one forced write).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(Lines("started") == 1 && Lines("quarn/Varno.CHD") == 1) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(varno, SIGKILL);
  });
  ASSERT_EQ(Lines("started"), 1);
  const pid_t orphan = static_cast<pid_t>(std::stol(ReadFile("started")));
  ProcessResult next = RunProgram(VARNO_BINARY, {"EP", "PA", "OMMM"}, dir);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  // Had the orphan lived, it would write now.
  WriteFile("go", "");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Alive(orphan) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(Alive(orphan));
  EXPECT_EQ(Lines("started"), 2);
  EXPECT_EQ(Lines("wrote"), 1);
  EXPECT_NE(ReadFile("Varno.log").find("still runs - ended"), std::string::npos);
  EXPECT_FALSE(FileThere("quarn/Varno.CHD"));
  // One bundle of today (a real run takes the real clock) and its flow file.
  std::vector<std::string> out = Listing("out");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].substr(0, 9), "0000FFF6.");
  EXPECT_EQ(out[1], "00FA0014.FLO");
  ProcessResult listed = RunProgram("/usr/bin/unzip", {"-Z1", Path("out/" + out[0])}, dir);
  EXPECT_EQ(std::count(listed.output.begin(), listed.output.end(), '\n'), 1) << listed.output << listed.errors;
}

}  // namespace
