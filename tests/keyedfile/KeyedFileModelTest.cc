/*
 * Plays a seeded random mix of inserts, removes, lookups, seeks and steps on a keyed file and on a
 * std::set, and stops at the first difference. Each operation works out the expected result from
 * the set, calls the file, compares, then updates the set and the expected position. The size
 * swings between nearly empty and full so that pages split and merge many times, and at intervals
 * the tree in the file is compared with the whole set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"

// Long random runs of every tree operation against a std::set model of the
// items, with the position StepNext goes on from.
namespace {

using Item = std::pair<std::string, std::int32_t>;

struct RunPlan {
  std::uint32_t seed;
  int keyLength;
  bool duplicates;
  int operations;
  std::size_t largest;  // the model grows up to about this many items
};

std::ostream& operator<<(std::ostream& out, const RunPlan& plan) {
  return out << "seed " << plan.seed << ", key length " << plan.keyLength
             << (plan.duplicates ? ", duplicates" : "");
}

class KeyedFileModelTest : public KeyedFileFixture, public ::testing::WithParamInterface<RunPlan> {
 protected:
  static constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

  std::string RandomKey() {
    // Few distinct bytes, so that keys share prefixes, and 0 among them.
    static constexpr std::uint8_t kBytes[] = {0x00, 0x01, 'A', 'a', 0x7F, 0x80, 0xFF};
    // Lengths run from 0 to two past the key length, so empty keys and keys that must be cut both
    // occur.
    std::string key(rng() % static_cast<std::uint32_t>(plan.keyLength + 3), '\0');
    for (char& c : key) c = static_cast<char>(rng() % 8 == 0 ? rng() % 256 : kBytes[rng() % 7]);
    return key;
  }
  std::int32_t RandomValue() {
    if (!plan.duplicates) return static_cast<std::int32_t>(rng());
    static constexpr std::int32_t kValues[] = {-2, -1, 0, 1, 2, kLowest, std::numeric_limits<std::int32_t>::max()};
    return rng() % 8 == 0 ? static_cast<std::int32_t>(rng()) : kValues[rng() % 7];
  }
  std::string Cut(const std::string& key) const { return key.substr(0, static_cast<std::size_t>(plan.keyLength)); }

  // Mostly an item that is there (a key longer than the key length now and
  // then), else a random one.
  Item Target() {
    std::string key = RandomKey();
    if (model.empty() || rng() % 10 < 3) return {key, RandomValue()};
    // No value is below kLowest, so this finds the first item of the cut key or the next greater
    // one; past the end it wraps to the first.
    auto it = model.lower_bound({Cut(key), kLowest});
    if (it == model.end()) it = model.begin();
    Item item = *it;
    // The tail goes on keys of full length alone: cutting takes it off again and the item is still
    // found, while on a shorter key it would make a different key.
    if (item.first.size() == static_cast<std::size_t>(plan.keyLength) && rng() % 4 == 0) item.first += "\x01tail";
    return item;
  }
  // The item with the key (and, with duplicates, the value), or end.
  std::set<Item>::iterator Find(const std::string& key, std::int32_t value) {
    auto it = model.lower_bound({key, plan.duplicates ? value : kLowest});
    if (it == model.end() || it->first != key || (plan.duplicates && it->second != value)) return model.end();
    return it;
  }

  // An ASSERT leaves just the function it stands in, so callers run on after a failure here until
  // the main loop sees HasFatalFailure. The engine's ok flag has to agree with the returned
  // result.
  void Check(bool expected, bool actual, const char* what) {
    ASSERT_EQ(expected, actual) << what << " at operation " << done;
    ASSERT_EQ(expected, engine.ok) << what << " at operation " << done;
  }

  void InsertOne() {
    auto [key, value] = Target();
    // Without duplicates a new value is drawn, so that a refused insert which overwrote the stored
    // value would show in a later comparison.
    value = plan.duplicates ? value : RandomValue();
    const std::string cut = Cut(key);
    const std::int32_t given = value;
    const bool fresh = Find(cut, value) == model.end();
    Check(fresh, InsertKey(file, value, key), "InsertKey");
    ASSERT_EQ(cut, key);
    ASSERT_EQ(given, value);
    if (fresh) model.insert({cut, value});
    position.reset();
  }

  void RemoveOne() {
    auto [key, value] = Target();
    const std::string cut = Cut(key);
    auto it = Find(cut, value);
    Check(it != model.end(), RemoveKey(file, value, key), "RemoveKey");
    if (it != model.end()) {
      ASSERT_EQ(it->second, value);
      model.erase(it);
    }
    position.reset();
  }

  void LookupOne() {
    auto [key, ignored] = Target();
    const std::string cut = Cut(key);
    std::int32_t value = 12345;
    auto first = model.lower_bound({cut, kLowest});
    const bool there = first != model.end() && first->first == cut;
    Check(there, LookupKey(file, value, key), "LookupKey");
    ASSERT_EQ(cut, key);
    ASSERT_EQ(there ? first->second : 12345, value);
    // Where a failed lookup leaves the position depends on the kind of file. With items "40" and
    // "60", looking up "50" without duplicates leaves it on "40", so the next step yields "60";
    // with duplicates it is already on "60", and the next step goes past it.
    if (there || (plan.duplicates && first != model.end())) {
      position = *first;  // with duplicates a failed lookup has stepped on
    } else if (plan.duplicates || first == model.begin()) {
      position.reset();
    } else {
      position = *std::prev(first);
    }
  }

  void SeekOne() {
    auto [key, ignored] = Target();
    std::int32_t value = 0;
    auto first = model.lower_bound({Cut(key), kLowest});
    Check(first != model.end(), SeekKey(file, value, key), "SeekKey");
    if (first == model.end()) {
      position.reset();
      return;
    }
    ASSERT_EQ(*first, Item(key, value));
    position = *first;
  }

  void StepOne() {
    auto next = position ? model.upper_bound(*position) : model.begin();
    std::int32_t value = 0;
    std::string key = "unchanged";
    Check(next != model.end(), StepNext(file, value, key), "StepNext");
    if (next == model.end()) {
      position.reset();
      return;
    }
    ASSERT_EQ(*next, Item(key, value));
    position = *next;
  }

  void ExpectFileMatchesModel(const std::string& when) {
    // The set also holds changes made since the last commit (at done = 3999 that commit was at
    // 3977), so the full checkpoint has to bring those into the file as well.
    CheckpointKeyedFile(file, CheckpointMode::Full);
    KeyedTreeReport tree = Tree("M.IDX", plan.keyLength, plan.duplicates);
    ASSERT_EQ("", tree.fault) << when;
    ASSERT_EQ(KeyedItems(model.begin(), model.end()), tree.items) << when;
    deepest = std::max(deepest, tree.height);
  }

  RunPlan plan = GetParam();
  std::mt19937 rng{GetParam().seed};
  std::set<Item> model;
  // Empty means that StepNext begins with the first item. Inserts and removes clear it even when
  // they are refused.
  std::optional<Item> position;
  int done = 0;
  int deepest = 0;
};

TEST_P(KeyedFileModelTest, RandomOperationsMatchTheModel) {
  // Odd runs with the smallest page stack, so that pages keep being evicted
  // before their commits; commits in between, checkpoints at each check.
  InitKeyedFiles(engine, files, plan.seed % 2 == 1 ? kPageStackSize : kPageCacheBuffers);
  CreateKeyedFile(engine, file, Path("M.IDX"), plan.keyLength, plan.duplicates);
  constexpr int kBatch = 4000;
  bool growing = true;
  std::size_t turnAt = plan.largest;
  for (done = 0; done < plan.operations; ++done) {
    // With largest = 2400 the set grows to 2400, shrinks to a size between 0 and 39, then grows to
    // somewhere between 1200 and 2400, and so on.
    if (growing && model.size() >= turnAt) {
      growing = false;
      turnAt = rng() % 40;
    } else if (!growing && model.size() <= turnAt) {
      growing = true;
      turnAt = plan.largest / 2 + rng() % (plan.largest / 2 + 1);
    }
    const std::uint32_t roll = rng() % 100;
    // Inserts and removes add up to 60 in both phases, so lookups (60 to 73), seeks (74 to 81) and
    // steps (82 to 99) keep their shares.
    const std::uint32_t inserts = growing ? 50 : 12;
    const std::uint32_t removes = growing ? 10 : 48;
    if (roll < inserts) {
      InsertOne();
    } else if (roll < inserts + removes) {
      RemoveOne();
    } else if (roll < inserts + removes + 14) {
      LookupOne();
    } else if (roll < inserts + removes + 22) {
      SeekOne();
    } else {
      StepOne();
    }
    if (HasFatalFailure()) return;
    if (done % 97 == 0) CommitKeyedFile(file);
    if ((done + 1) % kBatch == 0) {
      ExpectFileMatchesModel("after operation " + std::to_string(done));
      if (HasFatalFailure()) return;
      if ((done + 1) % (5 * kBatch) == 0) {
        CloseKeyedFile(file);
        ASSERT_TRUE(OpenKeyedFile(engine, file, Path("M.IDX"), plan.keyLength, plan.duplicates));
        position.reset();
      }
    }
  }
  CloseKeyedFile(file);
  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("M.IDX"), plan.keyLength, plan.duplicates));
  EXPECT_EQ(KeyedItems(model.begin(), model.end()), Stepped(file));
  ExpectFileMatchesModel("after reopening");
  CloseKeyedFile(file);
  // Shows that the run really built a tree of several levels; a shallow one would leave splits and
  // merges of inner pages untried.
  EXPECT_GE(deepest, plan.largest > 5000 ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(Runs, KeyedFileModelTest,
                         ::testing::Values(RunPlan{1, 12, false, 160000, 24000},
                                           RunPlan{2, 4, false, 100000, 2400},
                                           RunPlan{3, 12, true, 60000, 6000},
                                           RunPlan{4, 2, true, 40000, 1500}));

}  // namespace
