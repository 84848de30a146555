#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "export/ExportWalk.h"
#include "run/UnitManifest.h"
#include "support/RunFixture.h"

namespace {

enum class State { Waiting, Deleted, Exported };

struct KilledHere {};

// The driver against a model base: record -> state. Exporting turns a
// waiting record into an exported one and counts it.
class ExportWalkTest : public RunFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ctx.settings.bbsPath = dir;
    ctx.settings.quarnPath = MakeDir("quarn");
    ctx.units.SetDirectory(ctx.settings.quarnPath);
    scan = GetParam() ? EchomailScanFiles(ctx) : NetmailScanFiles(ctx);
    indexFile = GetParam() ? "ECHOMAIL.BBS" : "NETMAIL.BBS";
  }

  static std::string Entries(const std::vector<int>& records) {
    std::string bytes;
    for (int r : records) {
      bytes += static_cast<char>(r & 0xFF);
      bytes += static_cast<char>((r >> 8) & 0xFF);
    }
    return bytes;
  }

  // Runs the scan over `states`; returns the termination code, or -1 when
  // the model killed the run.
  int Scan() {
    try {
      RunExportScan(ctx, scan, static_cast<std::int32_t>(states.size()), [&](std::int32_t r, bool full) {
        if (full) fullScan = true;
        if (onExport) onExport(r, full);
        if (states.at(r) != State::Waiting) return false;
        states[r] = State::Exported;
        ++exports[r];
        return true;
      });
    } catch (const KilledHere&) {
      // The model base is not undone: only the unit in hand is forgotten.
      ctx.units.AbandonGroup();
      return -1;
    } catch (const RunTermination& t) {
      return t.code;
    }
    return 0;
  }

  // Every record that was waiting in `before` is exported exactly once (over
  // all the runs so far), and no other record at all.
  void ExpectEveryWaitingExportedOnce(const std::vector<State>& before, const std::string& label) {
    for (std::size_t r = 0; r < states.size(); ++r) {
      int expected = r < before.size() && before[r] == State::Waiting ? 1 : 0;
      EXPECT_EQ(expected, exports[static_cast<int>(r)]) << label << " record " << r;
    }
  }

  ExportScanFiles scan;
  std::string indexFile;
  std::vector<State> states;
  std::map<int, int> exports;
  bool fullScan = false;
  std::function<void(std::int32_t, bool)> onExport;
};

TEST_P(ExportWalkTest, IndexIsFoundWhateverItsCase) {
  states = {State::Waiting, State::Waiting};
  std::string lower = indexFile;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  WriteFile(lower, Entries({0, 1}));
  EXPECT_EQ(0, Scan());
  EXPECT_FALSE(fullScan);
  ExpectEveryWaitingExportedOnce({State::Waiting, State::Waiting}, "lower case");
  EXPECT_FALSE(FileThere(lower));
}

TEST_P(ExportWalkTest, KilledFullScanIsFinishedAfterAFreshValidIndex) {
  states = {State::Waiting, State::Waiting, State::Waiting, State::Waiting, State::Waiting};
  WriteFile(indexFile, Entries({-1}));
  onExport = [&](std::int32_t r, bool full) {
    if (full && r == 2) throw KilledHere{};
  };
  EXPECT_EQ(-1, Scan());
  EXPECT_EQ(State::Waiting, states[3]);

  // The board then lists a message of its own; the rest are in no index.
  onExport = nullptr;
  fullScan = false;
  WriteFile(indexFile, Entries({4}));
  EXPECT_EQ(0, Scan());
  EXPECT_TRUE(fullScan);
  ExpectEveryWaitingExportedOnce(std::vector<State>(5, State::Waiting), "after the kill");
  EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL"));

  // Done: the next run with a valid index does no full scan.
  fullScan = false;
  states.push_back(State::Waiting);
  WriteFile(indexFile, Entries({5}));
  EXPECT_EQ(0, Scan());
  EXPECT_FALSE(fullScan);
}

TEST_P(ExportWalkTest, IndexLeftByAKilledWalkIsReadFirst) {
  states = {State::Waiting, State::Waiting, State::Waiting};
  WriteFile(indexFile, Entries({0, 1}));
  onExport = [&](std::int32_t r, bool) {
    if (r == 1) throw KilledHere{};
  };
  EXPECT_EQ(-1, Scan());
  EXPECT_FALSE(FileThere(indexFile));  // taken under our name, not lost

  onExport = nullptr;
  WriteFile(indexFile, Entries({2}));
  EXPECT_EQ(0, Scan());
  // Record 0, exported before the kill, ends the leftover's walk.
  EXPECT_TRUE(fullScan);
  ExpectEveryWaitingExportedOnce(std::vector<State>(3, State::Waiting), "leftover");
  EXPECT_FALSE(FileThere(scan.takenName.substr(dir.size())));
}

TEST_P(ExportWalkTest, EntriesAppendedWhileTheScanRunsAreKept) {
  states = {State::Waiting, State::Waiting, State::Waiting, State::Waiting};
  WriteFile(indexFile, Entries({0}));
  std::string taken = scan.takenName.substr(dir.size());
  onExport = [&](std::int32_t r, bool) {
    if (r == 0) {
      // A board that opened the index before we took it appends there; one
      // that opens it now starts a new file.
      WriteFile(taken, Entries({0, 1}));
      WriteFile(indexFile, Entries({2}));
    }
  };
  EXPECT_EQ(0, Scan());
  EXPECT_FALSE(fullScan);
  EXPECT_EQ(State::Exported, states[1]);
  EXPECT_EQ(Entries({2}), ReadFile(indexFile));

  onExport = nullptr;
  EXPECT_EQ(0, Scan());
  EXPECT_FALSE(fullScan);
  EXPECT_EQ(State::Exported, states[2]);
  EXPECT_EQ(State::Waiting, states[3]);  // listed nowhere, as the board left it
}

TEST_P(ExportWalkTest, FullScanIsMadeDurableEvery500Exports) {
  // Every sixth record is not waiting: units count exports, not records.
  states.assign(1200, State::Waiting);
  for (std::size_t r = 0; r < states.size(); r += 6) states[r] = State::Deleted;
  std::vector<std::uint64_t> groupOfExport;
  onExport = [&](std::int32_t r, bool) {
    if (states.at(static_cast<std::size_t>(r)) != State::Waiting) return;
    UnitManifest manifest;
    int slot = 0;
    ASSERT_TRUE(ReadManifest(files, ctx.settings.quarnPath, manifest, slot));
    EXPECT_TRUE(manifest.open);
    groupOfExport.push_back(manifest.group);
  };
  EXPECT_EQ(0, Scan());
  ASSERT_EQ(1000u, groupOfExport.size());
  for (std::size_t n = 0; n < groupOfExport.size(); ++n) {
    EXPECT_EQ(groupOfExport[0] + n / 500, groupOfExport[n]) << "export " << n;
  }
  UnitManifest after;
  int slot = 0;
  ASSERT_TRUE(ReadManifest(files, ctx.settings.quarnPath, after, slot));
  EXPECT_FALSE(after.open);
  EXPECT_FALSE(FileThere("quarn/VN_ECHO.FUL") || FileThere("quarn/VN_NET.FUL"));
}

INSTANTIATE_TEST_SUITE_P(BothScans, ExportWalkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Echomail" : "Netmail"; });

}  // namespace
