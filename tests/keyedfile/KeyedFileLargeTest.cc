/*
 * Builds one very large index, checks its tree, reopens it, looks up each key while removing every
 * third, then steps through the rest and checks the tree again. One function derives the key from
 * its number in both passes, so no list of keys has to be kept in memory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"

namespace {

// Ten pseudo-random bytes per number, none repeated in practice.
std::string KeyOf(std::uint64_t n) {
  // Each mixing step can be undone (odd multipliers modulo 2^64, xor with a right shift), so
  // different numbers give different first eight bytes. The key order has nothing to do with n,
  // which spreads the inserts over the whole tree.
  std::uint64_t z = n * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string key(10, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(z >> (8 * i));
  key[8] = static_cast<char>(n);
  key[9] = static_cast<char>(n >> 8);
  return key;
}

class KeyedFileLargeTest : public KeyedFileFixture {};

// Past 32767 pages and past a tree of four levels, random inserts, lookups,
// removals and a reopen. Takes minutes; runs with VARNO_SLOW_TESTS=1.
TEST_F(KeyedFileLargeTest, GrowsPastSixteenBitPagesAndFourLevels) {
  const char* slow = std::getenv("VARNO_SLOW_TESTS");
  if (slow == nullptr || std::strcmp(slow, "1") != 0) GTEST_SKIP() << "set VARNO_SLOW_TESTS=1";
  constexpr std::int32_t kKeys = 3000000;
  const auto start = std::chrono::steady_clock::now();

  CreateKeyedFile(engine, file, Path("L.IDX"), 12, false);
  for (std::int32_t i = 0; i < kKeys; ++i) {
    std::string key = KeyOf(static_cast<std::uint64_t>(i));
    std::int32_t value = i;
    ASSERT_TRUE(InsertKey(file, value, key)) << i;
    // Commits after i = 999, 1999 and so on; the last falls on 2999999, so the close finds no
    // insert uncommitted.
    if (i % 1000 == 999) CommitKeyedFile(file);
  }
  CloseKeyedFile(file);
  KeyedTreeReport tree = CheckKeyedTree(files, Path("L.IDX"), 12, false, false);
  ASSERT_EQ("", tree.fault);
  EXPECT_EQ(kKeys, tree.itemCount);
  EXPECT_GE(tree.height, 5);
  EXPECT_GT(tree.pages, 32767);
  std::printf("%d keys: %lld pages, %d levels\n", kKeys, static_cast<long long>(tree.pages), tree.height);

  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("L.IDX"), 12, false));
  for (std::int32_t i = 0; i < kKeys; ++i) {
    std::string key = KeyOf(static_cast<std::uint64_t>(i));
    std::int32_t value = -1;
    ASSERT_TRUE(LookupKey(file, value, key)) << i;
    ASSERT_EQ(i, value);
    if (i % 3 == 0) {
      ASSERT_TRUE(RemoveKey(file, value, key)) << i;
      // One commit per 1000 removals; those after i = 2997000 are left to the close.
      if (i % 3000 == 0) CommitKeyedFile(file);
    }
  }
  std::string key = KeyOf(0);
  std::int32_t value = 0;
  EXPECT_FALSE(LookupKey(file, value, key));
  std::int64_t stepped = 0;
  std::string last;
  for (ResetPosition(file); StepNext(file, value, key); ++stepped) {
    ASSERT_LT(last, key);
    ASSERT_NE(0, value % 3);
    last = key;
  }
  // Removed are 0, 3, ... 2999997: 3000002 / 3 = 1000000 in whole numbers, which leaves 2000000.
  EXPECT_EQ(kKeys - (kKeys + 2) / 3, stepped);
  CloseKeyedFile(file);
  tree = CheckKeyedTree(files, Path("L.IDX"), 12, false, false);
  ASSERT_EQ("", tree.fault);
  EXPECT_EQ(stepped, tree.itemCount);
  EXPECT_GT(tree.freeRecords, 0);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f s\n", seconds);
}

}  // namespace
