/*
 * Checks what is left of a keyed file after a power cut. SetUp writes a closed base file and a
 * fixed script of steps, and keeps the model as it stands after each commit. CutEverywhere replays
 * the script from the base, with the cut one change later each time, and compares what a new open
 * finds with those models. Run links the two by counting: the number of commits that returned is
 * also an index into the kept models.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"
#include "platform/PosixFileSystem.h"
#include "support/PowerLossFileSystem.h"

namespace {

using Model = std::map<std::string, std::int32_t>;

enum class Action { Insert, Remove, Commit, Checkpoint, FullCheckpoint, Close };
struct Step {
  Action action;
  std::string key;
  std::int32_t value = 0;
};

// A run of inserts, removes, commits and checkpoints through a power-loss
// double, the power cut at every change: the next open must find a whole
// tree holding exactly one committed state, none older than the last
// checkpoint that returned.
class KeyedFilePowerLossTest : public KeyedFileFixture {
 protected:
  void SetUp() override {
    // The fixed seed gives the same script in each test, so a change number in a failure message
    // can be reproduced. The steps are planned here against the model and carried out later by
    // Run.
    std::mt19937 rng(99);
    auto randomKey = [&] {
      std::string key(1 + rng() % 12, '\0');
      for (char& c : key) c = static_cast<char>('A' + rng() % 26);
      return key;
    };
    Model model;
    CreateKeyedFile(engine, file, Path("P.IDX"), 12, false);
    while (model.size() < 200) {
      std::string key = randomKey();
      if (model.emplace(key, static_cast<std::int32_t>(rng())).second) {
        ASSERT_TRUE(Insert(file, key, model[key]));
      }
    }
    CloseKeyedFile(file);
    base = ReadFile("P.IDX");
    states.push_back(model);
    for (int t = 0; t < 6; ++t) {
      for (int i = 0; i < 40; ++i) {
        if (rng() % 3 != 0 || model.size() < 30) {
          std::string key = randomKey();
          // A key already present adds no step, so a round may have fewer than 40.
          if (model.count(key) != 0) continue;
          model[key] = static_cast<std::int32_t>(rng());
          steps.push_back({Action::Insert, key, model[key]});
        } else {
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          // The step copies the key before the erase, which ends the life of the node that holds
          // it.
          steps.push_back({Action::Remove, it->first});
          model.erase(it);
        }
      }
      steps.push_back({Action::Commit, ""});
      // states[k] is the model after k commits, with the base at 0; Run's counters rely on this.
      states.push_back(model);
      // Rounds 1, 3 and 5 end in a checkpoint, the others in a bare commit, so cuts also fall
      // where commits are newer than the last checkpoint.
      if (t % 2 == 1) steps.push_back({t == 3 ? Action::FullCheckpoint : Action::Checkpoint, ""});
    }
    steps.push_back({Action::Close, ""});
  }

  struct Outcome {
    bool cut = false;
    std::size_t commits = 0;     // commits that returned
    std::size_t durable = 0;     // the state of the last checkpoint that returned
  };

  Outcome Run(PowerLossFileSystem& disk) {
    Outcome outcome;
    KeyedFileEngine runEngine;
    KeyedFile runFile;
    try {
      InitKeyedFiles(runEngine, disk, kPageStackSize);
      if (!OpenKeyedFile(runEngine, runFile, Path("P.IDX"), 12, false)) ADD_FAILURE() << "open";
      for (const Step& step : steps) {
        // The calls take key and value by reference and may change them, so each replay works on
        // copies.
        std::string key = step.key;
        std::int32_t value = step.value;
        switch (step.action) {
          case Action::Insert:
            InsertKey(runFile, value, key);
            break;
          case Action::Remove:
            RemoveKey(runFile, value, key);
            break;
          case Action::Commit:
            CommitKeyedFile(runFile);
            // Counted after the call returns: a cut inside it jumps to the handler and leaves the
            // count as it was.
            ++outcome.commits;
            break;
          case Action::Checkpoint:
            CheckpointKeyedFile(runFile);
            outcome.durable = outcome.commits;
            break;
          case Action::FullCheckpoint:
            CheckpointKeyedFile(runFile, CheckpointMode::Full);
            outcome.durable = outcome.commits;
            break;
          case Action::Close:
            CloseKeyedFile(runFile);
            outcome.durable = outcome.commits;
            break;
        }
      }
    } catch (const ProcessKilled&) {
      outcome.cut = true;
    }
    return outcome;
  }

  void ExpectSomeStateSince(const Outcome& outcome, const std::string& context) {
    KeyedFileEngine checkEngine;
    KeyedFile checkFile;
    InitKeyedFiles(checkEngine, files);
    ASSERT_TRUE(OpenKeyedFile(checkEngine, checkFile, Path("P.IDX"), 12, false)) << context;
    const KeyedItems got = Stepped(checkFile);
    CloseKeyedFile(checkFile);
    const KeyedTreeReport tree = Tree("P.IDX", 12);
    ASSERT_EQ("", tree.fault) << context;
    ASSERT_EQ(got, tree.items) << context;
    // A commit that was cut may still have reached the disk whole, hence one more than returned.
    // With the cut in the fourth commit, commits is 3 and durable is 2, so states 2, 3 and 4 are
    // accepted; an older one would mean that a checkpoint was lost.
    const std::size_t newest = std::min(outcome.commits + 1, states.size() - 1);
    bool matched = false;
    for (std::size_t j = outcome.durable; j <= newest && !matched; ++j) {
      matched = got == KeyedItems(states[j].begin(), states[j].end());
    }
    EXPECT_TRUE(matched) << context << ": " << got.size() << " items, committed " << outcome.commits
                         << ", checkpointed " << outcome.durable;
  }

  void CutEverywhere(const std::function<std::unique_ptr<PowerLossFileSystem>(FileSystem&)>& make,
                     const std::string& kind) {
    int n = 1;
    for (;; ++n) {
      // Each round starts from the same base with no journal, or the leftovers of the previous cut
      // would be recovered into this run.
      WriteFile("P.IDX", base);
      files.DeleteFile(Path("P.IDX-journal"));
      PosixFileSystem posix;
      std::unique_ptr<PowerLossFileSystem> disk = make(posix);
      disk->CutPowerAt(n);
      const Outcome outcome = Run(*disk);
      disk->LosePower();
      // A run that ends uncut means n is past the last change, so no cut point is left to try.
      if (!outcome.cut) break;
      ExpectSomeStateSince(outcome, kind + ", power cut at change " + std::to_string(n));
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 20) << kind;
  }

  std::string base;
  std::vector<Step> steps;
  std::vector<Model> states;  // the base, then after each commit
};

TEST_F(KeyedFilePowerLossTest, UnforcedWritesAllLost) {
  CutEverywhere([](FileSystem& posix) { return std::make_unique<PowerLossFileSystem>(posix); },
                "dropping");
}

TEST_F(KeyedFilePowerLossTest, UnforcedWritesPartlyKept) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    CutEverywhere(
        [seed](FileSystem& posix) { return std::make_unique<ReorderingPowerLossFileSystem>(posix, seed); },
        "reordering, seed " + std::to_string(seed));
    if (HasFailure()) return;
  }
}

}  // namespace
