#include "keyedfile/KeyedFileBuild.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"
#include "support/FaultFileSystems.h"

namespace {

// Four bytes, ascending with n.
std::string SortedKey(std::int64_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

class KeyedFileBuildTest : public KeyedFileFixture {
 protected:
  // Builds "B.IDX" from the keys of 3 * i for i below `count`, value i.
  KeyedItems Build(std::int64_t count, int keyLength = 12, FileSystem* through = nullptr) {
    KeyedFileEngine own;
    InitKeyedFiles(own, through != nullptr ? *through : files);
    KeyedFile built;
    CreateKeyedFile(own, built, Path("B.IDX"), keyLength, false);
    WriteKeyedFileDirectly(built);
    KeyedFileBuilder builder;
    StartKeyedFileBuild(builder, built);
    KeyedItems items;
    for (std::int64_t i = 0; i < count; ++i) {
      EXPECT_TRUE(AddBuildItem(builder, static_cast<std::int32_t>(i), SortedKey(3 * i))) << i;
      items.emplace_back(SortedKey(3 * i).substr(0, static_cast<std::size_t>(keyLength)), static_cast<std::int32_t>(i));
    }
    FinishKeyedFileBuild(builder);
    CloseKeyedFile(built);
    return items;
  }
};

// Around the sizes where a level gains a page or the tree a level: the tail
// pages join or share, every other page holds 37, and the tree is sound.
TEST_F(KeyedFileBuildTest, EveryPageButTheTailHoldsThirtySeven) {
  const struct {
    std::int64_t items;
    int height;
  } cases[] = {{0, 0},    {1, 1},    {37, 1},   {38, 1},   {50, 1},    {51, 2},     {62, 2},    {63, 2},
               {75, 2},   {76, 2},   {88, 2},   {89, 2},   {1443, 2},  {1444, 2},   {1950, 2},  {1951, 3},
               {20000, 3}, {54871, 3}, {54872, 3}, {54884, 3}, {54885, 3}, {75000, 4}};
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.items) + " items";
    const KeyedItems items = Build(c.items);
    const KeyedTreeReport tree = Tree("B.IDX", 12);
    ASSERT_EQ("", tree.fault) << what;
    EXPECT_EQ(items, tree.items) << what;
    EXPECT_EQ(c.height, tree.height) << what;
    EXPECT_EQ(0, tree.freeRecords) << what;
    EXPECT_EQ("", FillFault(tree, kBuildPageItems)) << what;
  }
}

// The rebuilt tree takes inserts and removals like any other, in files of
// either record size.
TEST_F(KeyedFileBuildTest, BuiltTreeTakesInsertsAndRemovals) {
  for (int keyLength : {12, 4}) {
    const std::string what = "key length " + std::to_string(keyLength);
    KeyedItems items = Build(5000, keyLength);
    ASSERT_TRUE(OpenKeyedFile(engine, file, Path("B.IDX"), keyLength, false)) << what;
    std::int32_t value = -1;
    std::string key = SortedKey(3 * 4321);
    ASSERT_TRUE(LookupKey(file, value, key)) << what;
    EXPECT_EQ(4321, value) << what;
    for (int i = 0; i < 5000; i += 7) ASSERT_TRUE(Insert(file, SortedKey(3 * i + 1), -i)) << what;
    for (int i = 0; i < 5000; i += 5) ASSERT_TRUE(Remove(file, SortedKey(3 * i))) << what;
    const KeyedItems stepped = Stepped(file);
    CloseKeyedFile(file);
    const KeyedTreeReport tree = Tree("B.IDX", keyLength);
    ASSERT_EQ("", tree.fault) << what;
    EXPECT_EQ(stepped, tree.items) << what;
    EXPECT_EQ(5000 + 715 - 1000, tree.itemCount) << what;
  }
}

TEST_F(KeyedFileBuildTest, ItemsOutOfOrderAreRefused) {
  CreateKeyedFile(engine, file, Path("B.IDX"), 12, true);
  WriteKeyedFileDirectly(file);
  KeyedFileBuilder builder;
  StartKeyedFileBuild(builder, file);
  EXPECT_TRUE(AddBuildItem(builder, 5, "k"));
  EXPECT_TRUE(AddBuildItem(builder, 6, "k"));  // duplicates: ordered by value
  EXPECT_FALSE(AddBuildItem(builder, 6, "k"));
  EXPECT_FALSE(AddBuildItem(builder, 1, "k"));
  EXPECT_FALSE(AddBuildItem(builder, 9, "j"));
  EXPECT_TRUE(AddBuildItem(builder, 0, "ka"));
  FinishKeyedFileBuild(builder);
  CloseKeyedFile(file);
  const KeyedTreeReport tree = Tree("B.IDX", 12, true);
  ASSERT_EQ("", tree.fault);
  EXPECT_EQ((KeyedItems{{"k", 5}, {"k", 6}, {"ka", 0}}), tree.items);
}

// Pages go out in writes of about a MiB, not one by one.
TEST_F(KeyedFileBuildTest, PagesAreWrittenInLargeWrites) {
  CountingFileSystem counting(files);
  Build(60000, 12, &counting);
  const std::int64_t bytes = static_cast<std::int64_t>(ReadFile("B.IDX").size());
  ASSERT_GT(bytes, 1 << 20);
  // The header of the create and of the close, and the pages.
  EXPECT_LE(counting.writes, 2 + bytes / 1000000 + 1);
}

}  // namespace
