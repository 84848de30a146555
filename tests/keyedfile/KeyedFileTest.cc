/*
 * Tests the keyed file through its calls and through the bytes it leaves on disk. Most tests
 * insert a few numbered keys, change or search them, and compare the result with a list of
 * expected items; Tree then checks the pages of the file and reports a fault as text. Changes
 * reach the file only at a full checkpoint or a close, so one of these comes before any look at
 * its pages. The rest covers error codes, damaged files, shared page buffers, and when data is
 * written and forced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"
#include "support/FaultFileSystems.h"

namespace {

class KeyedFileTest : public KeyedFileFixture {
 protected:
  // Creates "T.IDX" holding the keys "01" to "nn" with value = 10 * n.
  void MakeNumbered(int n, int keyLength = 12) {
    CreateKeyedFile(engine, file, Path("T.IDX"), keyLength, false);
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i), 10 * i));
  }
  // Changes one byte of a closed file.
  void SetByte(const std::string& name, std::size_t offset, std::uint8_t byte) {
    std::string bytes = ReadFile(name);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(byte);
    WriteFile(name, bytes);
  }
};

TEST_F(KeyedFileTest, NewFileIsOneZeroedHeaderRecord) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 12, false);
  CloseKeyedFile(file);
  const std::string bytes = ReadFile("T.IDX");
  ASSERT_EQ(1055u, bytes.size());
  // The header starts with -1 as the free list's head, has 0 at offset 8 for no root, and the
  // record size at 12, where 1F 04 is 0x041F, or 1055. The length 14 keeps the zeros that would
  // end a plain literal.
  const std::string head("\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0\x1F\x04", 14);
  EXPECT_EQ(head, bytes.substr(0, 14));
  EXPECT_EQ(std::string(1055 - 14, '\0'), bytes.substr(14));
  EXPECT_FALSE(FileThere("T.IDX-journal"));
}

TEST_F(KeyedFileTest, ShortKeysUseNarrowRecordsAndReadBack) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 8, false);
  KeyedItems expected;
  for (int i = 0; i < 400; ++i) {
    // Nine characters: the ninth is cut, and keys of one prefix stay apart.
    const std::string key = "k" + std::to_string(100000 + i * 7) + "xz";
    ASSERT_TRUE(Insert(file, key, -i));
    expected.emplace_back(key.substr(0, 8), -i);
  }
  std::sort(expected.begin(), expected.end());
  CloseKeyedFile(file);
  // Key length 8 makes a record of 5 + 50 * 17 = 855 bytes, and the file is a whole number of
  // them.
  EXPECT_EQ(0u, ReadFile("T.IDX").size() % 855);
  EXPECT_EQ(855, GetUInt16Le(reinterpret_cast<const std::uint8_t*>(ReadFile("T.IDX").data()) + 12));

  KeyedTreeReport tree = Tree("T.IDX", 8);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(expected, tree.items);
  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("T.IDX"), 8, false));
  EXPECT_EQ(expected, Stepped(file));
  CloseKeyedFile(file);
}

// The refused create also shows that the key length is checked before the file is replaced: its
// three keys are still there afterwards.
TEST_F(KeyedFileTest, EngineErrorsStopWithTheirCodes) {
  MakeNumbered(3);
  CloseKeyedFile(file);
  const struct {
    const char* what;
    int keyLength;
    bool create;
    int code;
  } kCases[] = {
      {"open with another key length", 10, false, 253},
      {"open with key length 13", 13, false, 251},
      {"create with key length 13", 13, true, 251},
  };
  for (const auto& c : kCases) {
    KeyedFile other;
    const int code = TerminationOf([&] {
      if (c.create) {
        CreateKeyedFile(engine, other, Path("T.IDX"), c.keyLength, false);
      } else {
        OpenKeyedFile(engine, other, Path("T.IDX"), c.keyLength, false);
      }
    });
    EXPECT_EQ(c.code, code) << c.what;
    EXPECT_FALSE(engine.ok) << c.what;
  }
  // The refused create left the file as it was.
  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("T.IDX"), 12, false));
  EXPECT_EQ(3u, Stepped(file).size());
  CloseKeyedFile(file);
}

// A file that is not there is an ordinary result: false and code 2, with no termination and no
// file made by the attempt.
TEST_F(KeyedFileTest, MissingFileIsReportedNotFatal) {
  EXPECT_FALSE(OpenKeyedFile(engine, file, Path("NONE.IDX"), 12, false));
  EXPECT_FALSE(engine.ok);
  EXPECT_EQ(2, engine.errorCode);
  CloseKeyedFile(file);  // harmless on a file that never opened
  EXPECT_FALSE(FileThere("NONE.IDX"));
}

TEST_F(KeyedFileTest, DamagedFilesStopWithAnError) {
  MakeNumbered(51);  // root 1 holds "26"; its children are pages 2 and 3
  CloseKeyedFile(file);
  const std::string good = ReadFile("T.IDX");
  const std::int32_t root = GetInt32Le(reinterpret_cast<const std::uint8_t*>(good.data()) + 8);
  // Numbers are stored low byte first, so offset + 1 changes the second byte: 0x7F there makes the
  // root's first child at least 32512, and 0x10 makes the root at least 4096. Offset + 3 holds the
  // sign.
  const struct {
    const char* what;
    std::size_t offset;
    std::uint8_t byte;
    int code;
  } kCases[] = {
      {"child beyond the end", root * 1055u + 1 + 1, 0x7F, 100},
      {"root count above 50", root * 1055u, 51, 201},
      {"root outside the file", 8 + 1, 0x10, 201},
      {"negative root", 8 + 3, 0x80, 201},
      {"free list head outside the file", 0 + 1, 0x02, 201},
  };
  for (const auto& c : kCases) {
    WriteFile("T.IDX", good);
    SetByte("T.IDX", c.offset, c.byte);
    KeyedFileEngine fresh;
    InitKeyedFiles(fresh, files);
    KeyedFile damaged;
    // Open and lookup run under one expected code, so the damage may be found at either point. The
    // key 01 leads through the root's first child, the pointer that the first case damages.
    const int code = TerminationOf([&] {
      ASSERT_TRUE(OpenKeyedFile(fresh, damaged, Path("T.IDX"), 12, false));
      std::int32_t value = 0;
      std::string key = "01";
      LookupKey(damaged, value, key);
    });
    EXPECT_EQ(c.code, code) << c.what;
    CloseKeyedFile(damaged);
  }
}

// The 51st key does not fit a page of 50. The middle one, 26, moves up into a new root, with 01 to
// 25 on its left and 27 to 51 on its right.
TEST_F(KeyedFileTest, FiftyOneAscendingKeysSplitTheRootOnce) {
  MakeNumbered(51);
  CheckpointKeyedFile(file, CheckpointMode::Full);
  KeyedTreeReport tree = Tree("T.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(2, tree.height);
  EXPECT_EQ(3, tree.pages);
  const std::string bytes = ReadFile("T.IDX");
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::int32_t root = GetInt32Le(p + 8);
  // Records are numbered from 0, the header. A page starts with its key count and a 4-byte first
  // child; in each entry after that the child to the right is at offset 4, the key's length at 8
  // and its text from 9.
  const std::uint8_t* rootPage = p + root * 1055;
  EXPECT_EQ(1, rootPage[0]);
  EXPECT_EQ("26", std::string(reinterpret_cast<const char*>(rootPage + 5 + 9), rootPage[5 + 8]));
  EXPECT_EQ(25, p[GetInt32Le(rootPage + 1) * 1055]);
  EXPECT_EQ(25, p[GetInt32Le(rootPage + 5 + 4) * 1055]);
  CloseKeyedFile(file);
}

// The end is reported once; the position then stands before the first key again, so the next call
// starts over.
TEST_F(KeyedFileTest, StepNextWrapsAfterTheLastKey) {
  MakeNumbered(60);
  ResetPosition(file);
  std::int32_t value = 0;
  std::string key;
  for (int i = 1; i <= 60; ++i) {
    ASSERT_TRUE(StepNext(file, value, key));
    EXPECT_EQ(TwoDigits(i), key);
    EXPECT_EQ(10 * i, value);
  }
  EXPECT_FALSE(StepNext(file, value, key));
  ASSERT_TRUE(StepNext(file, value, key));
  EXPECT_EQ("01", key);
  CloseKeyedFile(file);
}

TEST_F(KeyedFileTest, SearchesOnEmptyAndFilledFiles) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 12, false);
  std::int32_t value = 7;
  std::string key = "A";
  EXPECT_FALSE(StepNext(file, value, key));
  EXPECT_FALSE(SeekKey(file, value, key));
  EXPECT_FALSE(LookupKey(file, value, key));
  for (int i = 10; i <= 90; i += 10) ASSERT_TRUE(Insert(file, TwoDigits(i), i));

  // SeekKey finds the first key not less than the one sought, compared as text and not as a
  // number: 9 comes after 80 and before 90, so it yields 90, and 3 yields 30.
  const struct {
    const char* sought;
    bool found;
    const char* key;  // the key SeekKey yields
  } kCases[] = {{"35", true, "40"}, {"40", true, "40"}, {"", true, "10"}, {"9", true, "90"},
                {"91", false, ""},  {"3", true, "30"}};
  for (const auto& c : kCases) {
    key = c.sought;
    EXPECT_EQ(c.found, SeekKey(file, value, key)) << c.sought;
    if (c.found) {
      EXPECT_EQ(c.key, key) << c.sought;
      EXPECT_EQ(std::stoi(c.key), value) << c.sought;
    }
  }
  // A failed lookup leaves the position before the next greater key.
  key = "55";
  value = -1;
  EXPECT_FALSE(LookupKey(file, value, key));
  EXPECT_EQ(-1, value);
  ASSERT_TRUE(StepNext(file, value, key));
  EXPECT_EQ("60", key);
  CloseKeyedFile(file);
}

// The refusal must leave no trace: the caller's 999 is not replaced by the stored 70, and a full
// checkpoint leaves the file's bytes the same.
TEST_F(KeyedFileTest, InsertingAPresentKeyChangesNothing) {
  MakeNumbered(30);
  CheckpointKeyedFile(file, CheckpointMode::Full);
  const std::string before = ReadFile("T.IDX");
  std::int32_t value = 999;
  std::string key = "07";
  EXPECT_FALSE(InsertKey(file, value, key));
  EXPECT_FALSE(engine.ok);
  EXPECT_EQ(999, value);
  CheckpointKeyedFile(file, CheckpointMode::Full);
  EXPECT_EQ(before, ReadFile("T.IDX"));
  EXPECT_TRUE(LookupKey(file, value, key));
  EXPECT_EQ(70, value);
  CloseKeyedFile(file);
}

TEST_F(KeyedFileTest, LongKeysAreCutToTheKeyLength) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 12, false);
  std::string key = "ABCDEFGHIJKLMN";
  std::int32_t value = 5;
  ASSERT_TRUE(InsertKey(file, value, key));
  EXPECT_EQ("ABCDEFGHIJKL", key);
  // The lookup cuts its key as the insert did, so a different ending after the twelfth letter
  // still finds the entry.
  key = "ABCDEFGHIJKLzz";
  EXPECT_TRUE(LookupKey(file, value, key));
  EXPECT_EQ((KeyedItems{{"ABCDEFGHIJKL", 5}}), Stepped(file));
  CloseKeyedFile(file);
}

// An empty tree has root 0, and its page goes on the free list while the file keeps its length:
// two records, the header and the free one.
TEST_F(KeyedFileTest, RemovingTheOnlyKeyEmptiesTheTreeAndKeepsTheRecord) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 12, false);
  ASSERT_TRUE(Insert(file, "only", 3));
  std::int32_t value = 0;
  std::string key = "only";
  ASSERT_TRUE(RemoveKey(file, value, key));
  EXPECT_EQ(3, value);
  EXPECT_EQ(0, file.currentRoot);
  EXPECT_FALSE(StepNext(file, value, key));
  EXPECT_FALSE(Remove(file, "only"));
  CheckpointKeyedFile(file, CheckpointMode::Full);
  KeyedTreeReport tree = Tree("T.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(1, tree.freeRecords);
  EXPECT_EQ(2, tree.records);

  // The released record is the next page; the file does not grow.
  ASSERT_TRUE(Insert(file, "again", 4));
  CheckpointKeyedFile(file, CheckpointMode::Full);
  tree = Tree("T.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(0, tree.freeRecords);
  EXPECT_EQ(2, tree.records);
  EXPECT_EQ(1, file.currentRoot);
  CloseKeyedFile(file);
}

// Taking 03 from a page of 25 keys leaves 24, too few, and the neighbour with 25 has none to
// spare. The 24, the separator 26 and the other 25 make exactly 50, one full page, and the root is
// left without a key.
TEST_F(KeyedFileTest, EmptiedRootGivesWayToItsChild) {
  MakeNumbered(51);
  ASSERT_TRUE(Remove(file, "03"));  // the left page merges with the right one
  CheckpointKeyedFile(file, CheckpointMode::Full);
  KeyedTreeReport tree = Tree("T.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(1, tree.height);
  EXPECT_EQ(1, tree.pages);
  EXPECT_EQ(2, tree.freeRecords);  // the merged page and the old root
  EXPECT_EQ(50u, tree.items.size());
  CloseKeyedFile(file);
}

// Follows one key: after the insert it is not yet in the file, after the commit it is in the
// journal, and only a full checkpoint brings it into the file. Lookups have to find it throughout,
// even when its page was evicted.
TEST_F(KeyedFileTest, ChangesReachTheFileOnlyAtACheckpoint) {
  InitKeyedFiles(engine, files, kPageStackSize);  // five buffers: pages get evicted
  MakeNumbered(99);  // four leaves and a root
  for (int i = 60; i <= 99; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i) + "x", i));
  CheckpointKeyedFile(file, CheckpointMode::Full);
  ASSERT_TRUE(Insert(file, "01a", 1));
  const std::string checkpointed = ReadFile("T.IDX");
  ASSERT_EQ(std::string::npos, checkpointed.find("01a"));
  // Touch every other page: the changed leaf is evicted before its commit.
  std::int32_t value = 0;
  for (const char* other : {"30", "45", "60", "75", "90", "99x", "26", "50"}) {
    std::string key = other;
    LookupKey(file, value, key);
  }
  std::string key = "01a";
  EXPECT_TRUE(LookupKey(file, value, key));
  CommitKeyedFile(file);
  // A small journal is only forced: the file waits for a full checkpoint.
  CheckpointKeyedFile(file);
  EXPECT_EQ(checkpointed, ReadFile("T.IDX"));
  EXPECT_NE(std::string::npos, ReadFile("T.IDX-journal").find("01a"));
  CheckpointKeyedFile(file, CheckpointMode::Full);
  EXPECT_NE(std::string::npos, ReadFile("T.IDX").find("01a"));
  // A full checkpoint empties the journal but leaves it in place; the close deletes it.
  EXPECT_EQ("", ReadFile("T.IDX-journal"));
  EXPECT_EQ("", Tree("T.IDX", 12).fault);
  CloseKeyedFile(file);
  EXPECT_FALSE(FileThere("T.IDX-journal"));
}

// Buffers are made as pages are needed, up to the limit; buffers freed by a
// close are taken again before any new one is made.
TEST_F(KeyedFileTest, PageBuffersAreMadeOnlyAsPagesAreNeeded) {
  MakeNumbered(99);  // four leaves and a root
  const std::size_t made = engine.buffers.size();
  EXPECT_LE(made, 8u);
  // Each reopen has to manage with the buffers that the close gave back; otherwise the count would
  // grow with each round.
  for (int round = 0; round < 3; ++round) {
    CloseKeyedFile(file);
    ASSERT_TRUE(OpenKeyedFile(engine, file, Path("T.IDX"), 12, false));
    EXPECT_EQ(99u, Stepped(file).size());
  }
  EXPECT_EQ(made, engine.buffers.size());
  CloseKeyedFile(file);

  InitKeyedFiles(engine, files, kPageStackSize);
  CreateKeyedFile(engine, file, Path("U.IDX"), 12, false);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(Insert(file, std::to_string((i * 7919) % 10007), i));
  // A thousand keys need at least 20 pages, far more than five buffers, so the limit is reached
  // and pages have to be evicted.
  EXPECT_EQ(static_cast<std::size_t>(kPageStackSize), engine.buffers.size());
  CloseKeyedFile(file);
  const KeyedTreeReport tree = Tree("U.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(1000u, tree.items.size());
}

// Files with records of 1055 and 755 bytes compete for the same buffers, so a page must not be
// served to the wrong file or written at the wrong size. As 10007 is prime, the keys of the 3000
// rounds all differ.
TEST_F(KeyedFileTest, OpenFilesShareThePageStack) {
  KeyedFile second;
  CreateKeyedFile(engine, file, Path("A.IDX"), 12, false);
  CreateKeyedFile(engine, second, Path("B.IDX"), 6, false);
  KeyedItems a, b;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = std::to_string((i * 7919) % 10007);
    ASSERT_TRUE(Insert(file, key, i));
    ASSERT_TRUE(Insert(second, key + "b", -i));
    a.emplace_back(key, i);
    b.emplace_back((key + "b").substr(0, 6), -i);
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  CloseKeyedFile(file);
  CloseKeyedFile(second);
  EXPECT_EQ(a, Tree("A.IDX", 12).items);
  EXPECT_EQ(b, Tree("B.IDX", 6).items);
  EXPECT_EQ("", Tree("B.IDX", 6).fault);
}

// With duplicates allowed, key and value together identify an entry: a second dup with 5 is
// refused, and a remove needs the right value. Values compare as signed numbers.
TEST_F(KeyedFileTest, DuplicatesAreOrderedByValue) {
  CreateKeyedFile(engine, file, Path("T.IDX"), 12, true);
  for (std::int32_t v : {5, -3, 7}) ASSERT_TRUE(Insert(file, "dup", v));
  ASSERT_TRUE(Insert(file, "a", 1));
  ASSERT_TRUE(Insert(file, "z", 1));
  EXPECT_FALSE(Insert(file, "dup", 5));
  std::int32_t value = 0;
  std::string key = "dup";
  ASSERT_TRUE(LookupKey(file, value, key));
  EXPECT_EQ(-3, value);  // the first of the equal keys, though negative
  value = 7;
  ASSERT_TRUE(RemoveKey(file, value, key));
  value = 8;
  EXPECT_FALSE(RemoveKey(file, value, key));
  EXPECT_EQ((KeyedItems{{"a", 1}, {"dup", -3}, {"dup", 5}, {"z", 1}}), Stepped(file));
  CloseKeyedFile(file);
  EXPECT_EQ("", Tree("T.IDX", 12, true).fault);
}

// A file read whole serves its pages from memory until it is written, and
// never a stale page after: changes go through the journal and the
// checkpoint's writes drop the copy.
TEST_F(KeyedFileTest, FileReadWholeStaysCurrentThroughChanges) {
  MakeNumbered(90);
  CloseKeyedFile(file);
  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("T.IDX"), 12, false));
  EXPECT_FALSE(ReadWholeKeyedFile(file, 1055));  // over the limit: nothing held
  ASSERT_TRUE(ReadWholeKeyedFile(file, 1 << 20));
  KeyedItems expected;
  for (int i = 1; i <= 90; ++i) expected.emplace_back(TwoDigits(i), 10 * i);
  EXPECT_EQ(expected, Stepped(file));
  for (int i = 1; i <= 90; i += 3) ASSERT_TRUE(Remove(file, TwoDigits(i)));
  CommitKeyedFile(file);
  CheckpointKeyedFile(file, CheckpointMode::Full);
  // A change after the checkpoint too, so the last pass covers pages read once the copy was
  // dropped. The 30 removes leave 60 keys, and 0 sorts before 02.
  ASSERT_TRUE(Insert(file, "0", 7));
  expected.clear();
  expected.emplace_back("0", 7);
  for (int i = 1; i <= 90; ++i) {
    if (i % 3 != 1) expected.emplace_back(TwoDigits(i), 10 * i);
  }
  EXPECT_EQ(expected, Stepped(file));
  CloseKeyedFile(file);
  EXPECT_EQ(expected, Tree("T.IDX", 12).items);
}

// Twenty commits add no forcing, so a commit alone does not make sure that its data is on the
// disk; here the close does.
TEST_F(KeyedFileTest, CommitLeavesForcingToTheCheckpoint) {
  CountingFileSystem counting(files);
  KeyedFileEngine counted;
  InitKeyedFiles(counted, counting);
  CreateKeyedFile(counted, file, Path("T.IDX"), 12, false);
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(Insert(file, TwoDigits(i), i));
    CommitKeyedFile(file);
  }
  EXPECT_EQ(1, counting.forces);  // the create's, so that a new file has its header
  CloseKeyedFile(file);
  EXPECT_GT(counting.forces, 1);
}

}  // namespace
