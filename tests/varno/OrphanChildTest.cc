// A child program that outlives a killed run must not go on working beside
// the next one.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
};

TEST_F(OrphanChildTest, NextRunEndsTheKilledRunsArchiverFirstAndMakesTheBundleOnce) {
  if (!std::filesystem::exists("/usr/bin/zip")) {
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "zip is not installed";
    GTEST_SKIP() << "zip is not installed";
  }
  // An archiver that sleeps before it writes anything.
  WriteFile("slowzip", "#!/bin/sh\necho >> " + Path("started") + "\nsleep 3\necho >> " + Path("wrote") +
                           "\nexec zip -j -q \"$1\" \"$2\"\n");
  std::filesystem::permissions(Path("slowzip"), std::filesystem::perms::owner_all);
  WriteSampleNode(dir, "ARCHIVEPATH " + arc + "\r\nARCCOMMAND " + Path("slowzip") + " %A %F\r\n");
  Prepare(2, 250, 20, 2, "a");

  ProcessResult killed = RunProgram(VARNO_BINARY, {"EP", "PA", "OMMM"}, dir, [&](pid_t varno) {
    // Killed once the child runs and the run has recorded it (the record
    // follows the start by the time of one forced write).
    for (int i = 0; i < 500 && !(FileThere("started") && FileThere("quarn/Varno.CHD")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(varno, SIGKILL);
  });
  ASSERT_EQ(Lines("started"), 1);
  ProcessResult next = RunProgram(VARNO_BINARY, {"EP", "PA", "OMMM"}, dir);
  EXPECT_EQ(next.exitCode, 0) << next.output;
  // Long enough for the orphan to have written, had it lived.
  std::this_thread::sleep_for(std::chrono::seconds(4));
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
