#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/AreaList.h"
#include "run/ReadSettings.h"
#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

class AreaListTest : public RunFixture {
 protected:
  // Zone 1 and net 234 become the defaults that many expected texts rely on: a lone "5" that opens
  // a link list is read as 1:234/5.0.
  void SetUp() override { ParseSetting(ctx, "NODE 1:234/5", kControlFilePrefix); }

  // Writes AREAS.BBS from an origin line and `lines`, reads it and returns
  // the termination code.
  int ReadAreas(const std::vector<std::string>& lines) {
    // The reader passes over the first line whatever it holds, so without this one the first area
    // under test would be lost.
    std::string text = "Origin line of this system\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile("AREAS.BBS", text);
    // 0 means that ReadAreaFile returned normally; a fatal end gives its own code, such as 209
    // when no area is defined.
    return TerminationOf([&] { ReadAreaFile(ctx); });
  }

  // "TAG@board: links" for every area in list order, joined by " | ".
  std::string ListText() const {
    std::string text;
    for (const AreaEntry* a = ctx.areas.head.get(); a != nullptr; a = a->next.get()) {
      if (!text.empty()) text += " | ";
      // ChainText ends each link with a blank, so an area without links shows only the blank after
      // its colon and one with links ends in a blank before " | ".
      text += a->tag + "@" + std::to_string(a->board) + ": " + ChainText(a->links);
    }
    return text;
  }
};

TEST_F(AreaListTest, LinksTakeZoneAndNetFromTheWordBefore) {
  // Traced word by word: 6 and C7 keep 1:234 from the first link, *H2:3/4.1 switches to 2:3, N5
  // keeps that and shows no mark, and 400/1.900/3 keeps zone 2 but sets net 400, point net 900 and
  // point 3.
  ASSERT_EQ(0, ReadAreas({"12 FIDO.TEST 1:234/5 6 C7 *H2:3/4.1 N5 400/1.900/3"}));
  EXPECT_EQ("FIDO.TEST@12: 1:234/5.0 1:234/6.0 1:234/7.0C 2:3/4.1*H 2:3/5.0 2:400/1.3~900 ", ListText());
  EXPECT_EQ(1, ctx.areas.count);
  EXPECT_FALSE(ctx.areas.head->newMail);
}

TEST_F(AreaListTest, FirstLinksDefaultToThePrimaryAddress) {
  // Drops the address from SetUp; NODE entries add to the list, so 1:234/5 would otherwise stay
  // first and remain the primary address.
  ctx.settings = RunSettings{};
  ParseSetting(ctx, "NODE 2:250/10 1:234/5", kControlFilePrefix);
  // A zone or net of 0 counts as not given, so 0:0/7 becomes 2:250/7 just as a plain 7 would.
  ASSERT_EQ(0, ReadAreas({"1 A 20 3:1/1", "2 B 0:0/7"}));
  EXPECT_EQ("A@1: 2:250/20.0 3:1/1.0  | B@2: 2:250/7.0 ", ListText());
}

// Every line starts again from the primary address's zone and net.
TEST_F(AreaListTest, SortedMergedAndInUpperCase) {
  // "zeta" and "Zeta" meet in one area, which takes board 4 from the later line and keeps both
  // links. A tag that is the beginning of another sorts before it: ZET, ZETA, ZETAB.
  ASSERT_EQ(0, ReadAreas({"3 zeta 1:2/3", "1 ALPHA 1:2/4", "4 Zeta 5", "2 mid", "5 ZETAB", "6 ZET"}));
  EXPECT_EQ("ALPHA@1: 1:2/4.0  | MID@2:  | ZET@6:  | ZETA@4: 1:2/3.0 1:234/5.0  | ZETAB@5: ", ListText());
  EXPECT_EQ(5, ctx.areas.count);
  // An area without links still has its (empty) chunk.
  ctx.areas.currentTag = "MID";
  ASSERT_NE(nullptr, FindAreaByTag(ctx.areas));
  ASSERT_NE(nullptr, ctx.areas.cursor->links);
  EXPECT_EQ(0, ctx.areas.cursor->links->count);
}

TEST_F(AreaListTest, LookupAfterReadingFindsEveryTagAndNoOther) {
  // Read out of order; the index must follow the list's tag order.
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("1 T" + std::to_string((i * 7) % 300) + " 1:2/3");
  lines.push_back("1 T5 1:2/4");  // a repeated tag stays one area
  ASSERT_EQ(0, ReadAreas(lines));
  ASSERT_EQ(300, ctx.areas.count);
  for (int i = 0; i < 300; ++i) {
    ctx.areas.currentTag = "T" + std::to_string(i);
    const AreaEntry* found = FindAreaByTag(ctx.areas);
    ASSERT_NE(nullptr, found) << i;
    EXPECT_EQ(ctx.areas.currentTag, found->tag);
    EXPECT_EQ(found, ctx.areas.cursor);
  }
  for (const char* missing : {"", "A", "T", "T00", "T1X", "T300", "U"}) {
    ctx.areas.currentTag = missing;
    ctx.areas.cursor = ctx.areas.head.get();
    EXPECT_EQ(nullptr, FindAreaByTag(ctx.areas)) << missing;
    EXPECT_EQ(nullptr, ctx.areas.cursor) << missing;
  }
  // A line added after reading drops the index; the walk finds it.
  std::string line = "2 T10A 1:2/9";
  AddAreaLine(ctx, line, 2, 3);
  ctx.areas.currentTag = "T10A";
  ASSERT_NE(nullptr, FindAreaByTag(ctx.areas));
  EXPECT_EQ(9, ctx.areas.cursor->links->entries[0].node);
}

TEST_F(AreaListTest, LinesThatNameNoAreaAreSkippedSilently) {
  // A leading semicolon or dash, blanks alone, or a line with a single word yields no area. In the
  // TAG line the semicolon only cuts off the rest, so the area stays and 1:2/4 is lost; "8;x" is
  // cut down to the single word "8".
  ASSERT_EQ(0, ReadAreas({"; 1 COMMENT 1:2/3", "", "   ", "-1 DASHED 1:2/3", "- 2 DASHED 1:2/3",
                          "ONEWORD", "7 TAG 1:2/3 ; 1:2/4", "8;x"}));
  EXPECT_EQ("TAG@7: 1:2/3.0 ", ListText());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(AreaListTest, TheFirstLineIsNeverAnArea) {
  WriteFile("AREAS.BBS", "1 FIRST 1:2/3\r\n2 SECOND 1:2/4\r\n");
  ASSERT_EQ(0, TerminationOf([&] { ReadAreaFile(ctx); }));
  EXPECT_EQ("SECOND@2: 1:2/4.0 ", ListText());
}

TEST_F(AreaListTest, ElevenLinksFillAChunkAndStartAnother) {
  // A chunk holds ten links, so the eleventh is the smallest count that needs a second chunk. Code
  // that walks links must follow next and not stop at the first count.
  ASSERT_EQ(0, ReadAreas({"1 BIG 1:2/1 2 3 4 5 6 7 8 9 10 11"}));
  const LinkChain& links = ctx.areas.head->links;
  EXPECT_EQ(10, links->count);
  ASSERT_NE(nullptr, links->next);
  EXPECT_EQ(1, links->next->count);
  EXPECT_EQ(nullptr, links->next->next);
  EXPECT_EQ("1:2/11.0 ", ChainText(links->next));
}

TEST_F(AreaListTest, MarksCountOnlyInTheirOrder) {
  // The star is a mark only in front of C or H or on its own. N*1:2/7 fares like the C* word: the
  // star stays with the zone and is lost when the zone is defaulted, so no mark is left.
  ASSERT_EQ(0, ReadAreas({"1 A *C1:2/3 C*1:2/4 H1:2/5 *1:2/6 N*1:2/7 c1:2/8"}));
  // "C*" leaves "*1:2/4", whose zone is no number and so is defaulted.
  EXPECT_EQ("A@1: 1:2/3.0*C 1:2/4.0C 1:2/5.0H 1:2/6.0* 1:2/7.0 1:2/8.0C ", ListText());
}

TEST_F(AreaListTest, BoardWords) {
  // Boards 0 to 200 are taken as they are, and P in either case gives -1 without a complaint.
  // Other words, such as 201 or 12X, give -1 as well but are logged; the area itself is still
  // added.
  const struct {
    const char* line;
    int board;
    bool complaint;
  } kCases[] = {
      {"P TAG 1:2/3", -1, false},   {"p TAG", -1, false},       {"200 TAG", 200, false},
      {"1 TAG", 1, false},          {"0 TAG", 0, false},        {"+5 TAG", 5, false},
      {"201 TAG 1:2/3", -1, true},  {"X TAG 1:2/3", -1, true},  {"12X TAG", -1, true},
      {"PP TAG", -1, true},         {"70000 TAG", -1, true},
  };
  for (const auto& c : kCases) {
    // Empties the log so that a complaint from the row before does not count against this one.
    WriteFile("Varno.log", "");
    ASSERT_EQ(0, ReadAreas({c.line})) << c.line;
    ASSERT_NE(nullptr, ctx.areas.head) << c.line;
    EXPECT_EQ(c.board, ctx.areas.head->board) << c.line;
    std::vector<std::string> expected;
    if (c.complaint) expected = {"* Invalid first character in Areas file entry:", "* " + std::string(c.line)};
    EXPECT_EQ(expected, LogEntries()) << c.line;
  }
}

TEST_F(AreaListTest, TheComplaintShowsTheModifiedLine) {
  // The line is trimmed on the left, put in upper case and cut at the semicolon before the board
  // word is judged, so the log has the blank that stood before the semicolon but not the comment.
  ASSERT_EQ(0, ReadAreas({"  x tag 1:2/3 ; old link"}));
  EXPECT_EQ((std::vector<std::string>{"* Invalid first character in Areas file entry:", "* X TAG 1:2/3 "}),
            LogEntries());
  EXPECT_EQ("TAG@-1: 1:2/3.0 ", ListText());
}

TEST_F(AreaListTest, ALaterLineGivesTheBoard) {
  // Merging adds links but replaces the board, even when the new one is the -1 of a P line: A goes
  // from 3 to -1.
  ASSERT_EQ(0, ReadAreas({"3 A 1:2/3", "P A 4", "2 B"}));
  EXPECT_EQ("A@-1: 1:2/3.0 1:234/4.0  | B@2: ", ListText());
}

TEST_F(AreaListTest, LongTagsAreCutAndStillMerge) {
  const std::string tag(60, 'T');
  // The 60-character tag must be cut to 50 before the search for an existing area. Searching with
  // the uncut tag would miss the stored one and add a second area.
  ASSERT_EQ(0, ReadAreas({"1 " + tag + " 1:2/3", "1 " + tag + " 1:2/4"}));
  EXPECT_EQ(1, ctx.areas.count);
  EXPECT_EQ(std::string(50, 'T'), ctx.areas.head->tag);
  EXPECT_EQ("1:2/3.0 1:2/4.0 ", ChainText(ctx.areas.head->links));
}

TEST_F(AreaListTest, MissingOrEmptyAreaFileIsFatal) {
  EXPECT_EQ(209, TerminationOf([&] { ReadAreaFile(ctx); }));
  EXPECT_EQ((std::vector<std::string>{"* Unable to open AREAS.BBS!",
                                      "*   " + Path("AREAS.BBS") + ": No such file or directory"}),
            LogEntries());

  const struct {
    const char* name;
    const char* content;
  } kEmpty[] = {{"empty", ""}, {"origin only", "1 A 1:2/3\r\n"}, {"comments", "x\r\n; none\r\n-1 B\r\n"}};
  for (const auto& c : kEmpty) {
    WriteFile("Varno.log", "");
    WriteFile("AREAS.BBS", c.content);
    EXPECT_EQ(209, TerminationOf([&] { ReadAreaFile(ctx); })) << c.name;
    EXPECT_EQ((std::vector<std::string>{"* No areas defined!"}), LogEntries()) << c.name;
  }
}

TEST_F(AreaListTest, ReadingAgainStartsFromAnEmptyList) {
  ASSERT_EQ(0, ReadAreas({"1 A", "2 B"}));
  // The second read must release the first list; if it merged instead, A and B would still be
  // there and the count would be 3.
  ASSERT_EQ(0, ReadAreas({"3 C"}));
  EXPECT_EQ("C@3: ", ListText());
  EXPECT_EQ(1, ctx.areas.count);
}

TEST_F(AreaListTest, FindByTag) {
  ASSERT_EQ(0, ReadAreas({"1 B", "2 D", "3 F"}));
  // The misses fall before the first tag, between two tags and after the last one. "d" is not
  // found because tags are stored in upper case and the search does not convert currentTag.
  const struct {
    const char* tag;
    int board;  // 0: not found
  } kCases[] = {{"B", 1}, {"D", 2}, {"F", 3}, {"A", 0}, {"C", 0}, {"G", 0}, {"", 0}, {"d", 0}, {"DD", 0}};
  for (const auto& c : kCases) {
    ctx.areas.currentTag = c.tag;
    AreaEntry* found = FindAreaByTag(ctx.areas);
    EXPECT_EQ(found, ctx.areas.cursor) << c.tag;
    EXPECT_EQ(c.board, found == nullptr ? 0 : found->board) << c.tag;
  }
  AreaList none;
  none.currentTag = "A";
  EXPECT_EQ(nullptr, FindAreaByTag(none));
}

TEST_F(AreaListTest, FindByBoardTakesTheFirstInListOrder) {
  // ZED comes first in the file but ALPHA first in the sorted list, so the lookup depends on tag
  // order and not on file order.
  ASSERT_EQ(0, ReadAreas({"2 ZED", "2 ALPHA", "P MID"}));
  AreaEntry* found = FindAreaByBoard(ctx.areas, 2);
  ASSERT_NE(nullptr, found);
  EXPECT_EQ("ALPHA", found->tag);
  EXPECT_EQ("ALPHA", ctx.areas.currentTag);
  EXPECT_EQ(found, ctx.areas.cursor);

  // A miss also clears currentTag and cursor, so nothing of the earlier hit on ALPHA remains.
  EXPECT_EQ(nullptr, FindAreaByBoard(ctx.areas, 7));
  EXPECT_EQ("", ctx.areas.currentTag);
  EXPECT_EQ(nullptr, ctx.areas.cursor);
}

TEST_F(AreaListTest, AllocateAreaAppendsAtTheEnd) {
  std::unique_ptr<AreaEntry> chain;
  // The reference must stay valid while the chain grows. Each area is a separate heap object owned
  // by the pointer before it, so appending the second does not move the first.
  AreaEntry& first = AllocateArea(chain);
  first.tag = "FIRST";
  AreaEntry& second = AllocateArea(chain);
  EXPECT_EQ(&first, chain.get());
  EXPECT_EQ(&second, chain->next.get());
  EXPECT_TRUE(second.tag.empty());
  EXPECT_EQ(nullptr, second.links);
  EXPECT_EQ(nullptr, second.next);
}

TEST(AreaEntry, ALongListIsReleasedWithoutDeepRecursion) {
  std::unique_ptr<AreaEntry> head;
  // Each new area is put in front, which keeps building the list cheap. If every area's destructor
  // released the next one in turn, half a million nested calls could exhaust the stack, so the
  // release has to work as a loop; getting past reset() is the whole check.
  for (int i = 0; i < 500000; ++i) {
    std::unique_ptr<AreaEntry> area = AllocateArea();
    area->next = std::move(head);
    head = std::move(area);
  }
  head.reset();
  SUCCEED();
}

}  // namespace
