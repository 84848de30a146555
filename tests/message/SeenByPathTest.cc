/*
 * Checks how SEEN-BY and PATH lines are read into address chains and how the end of a message is
 * split off. The InsertSorted tests cover the sorted, chunked list by itself, and those built on
 * Read cover the line parser that fills it. The SplitTail tests cut a whole body into text, tail
 * and the two lists. Chains are mostly compared as text, where "2:5/1.0" is zone, net, node and
 * point, but ChunkCounts shows how the entries lie in the chunks. Two tests use random input with
 * fixed seeds and check rules instead of exact results.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "message/SeenByPath.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

LinkEntry At(int zone, int net, int node, int point = 0) {
  return MakeAddress(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), 0, static_cast<std::int16_t>(point));
}

// Lists the fill of each chunk from the front. ChainText can't show a chunk left partly empty in
// the middle of a chain; this can.
std::vector<int> ChunkCounts(const LinkChain& chain) {
  std::vector<int> counts;
  for (const LinkChunk* c = chain.get(); c != nullptr; c = c->next.get()) counts.push_back(c->count);
  return counts;
}

class SeenByPathTest : public RunFixture {
 protected:
  // The lines carry only net and node, so `zone` is given to the entries read. The text starts
  // directly with the keyword, at offset 0.
  std::string Read(const std::string& text, AddressList list, std::int16_t zone = 2) {
    LinkChain chain = std::make_unique<LinkChunk>();
    const std::string keyword = list == AddressList::SeenBy ? "SEEN-BY: " : "PATH: ";
    ReadAddressLines(ctx, text, 0, keyword, list, chain, zone);
    return ChainText(chain);
  }
};

// A std::set serves as the model: it has the same order and also refuses repeats, so its content
// must equal the chain after 400 insertions.
TEST(InsertSorted, KeepsOneSortedListAcrossChunksAndReportsNewEntries) {
  using Key = std::tuple<int, int, int, int>;
  std::mt19937 random(7);
  std::set<Key> model;
  std::vector<Key> newInOrder;
  // Both chains start out null, so InsertSorted must make the first chunk itself.
  LinkChain seenBy;
  LinkChain targets;
  for (int i = 0; i < 400; ++i) {
    // Two zones, five nets, forty nodes and two points make 800 addresses, few enough for 400
    // draws to bring repeats. The compiler may evaluate the four draws in any order, which does no
    // harm because the model's key is taken from the finished entry.
    const LinkEntry e = At(1 + static_cast<int>(random() % 2), static_cast<int>(random() % 5),
                           static_cast<int>(random() % 40), static_cast<int>(random() % 2));
    const Key key{e.zone, e.net, e.node, e.point};
    const bool isNew = model.insert(key).second;
    if (isNew) newInOrder.push_back(key);
    EXPECT_EQ(isNew, InsertSorted(e, seenBy, &targets)) << LinkText(e);
  }
  std::vector<Key> chain;
  ForEachLink(seenBy, [&](const LinkEntry& e) {
    chain.emplace_back(e.zone, e.net, e.node, e.point);
    return true;
  });
  EXPECT_EQ(std::vector<Key>(model.begin(), model.end()), chain);
  std::vector<Key> reported;
  ForEachLink(targets, [&](const LinkEntry& e) {
    reported.emplace_back(e.zone, e.net, e.node, e.point);
    return true;
  });
  // Targets get only the new entries, in the order they came and not sorted.
  EXPECT_EQ(newInOrder, reported);
}

TEST(InsertSorted, AGreaterEntryBehindAFullLastChunkOpensANewChunk) {
  LinkChain seenBy = std::make_unique<LinkChunk>();
  // A chunk holds ten entries: nodes 1 to 10 fill the first and 11 opens the second.
  for (int node = 1; node <= 11; ++node) InsertSorted(At(1, 1, node), seenBy);
  EXPECT_EQ((std::vector<int>{10, 1}), ChunkCounts(seenBy));
  InsertSorted(At(1, 1, 0), seenBy);  // pushes one entry down each chunk
  // Node 0 goes to the front of the full first chunk, which passes its last entry, 10, on to the
  // second, before 11.
  EXPECT_EQ((std::vector<int>{10, 2}), ChunkCounts(seenBy));
  EXPECT_EQ(0, seenBy->entries[0].node);
  EXPECT_EQ(10, seenBy->next->entries[0].node);
}

TEST(InsertSorted, ALongListTakesInsertionsAtItsFront) {
  // Every insertion cascades through all chunks; this must not recurse.
  LinkChain seenBy;
  // Falling node numbers make each insertion go before all others, the worst case. At ten entries
  // a chunk the chain grows to 2000 chunks, too deep for a recursive cascade to be relied on.
  for (int node = 20000; node > 0; --node) InsertSorted(At(1, 1, node), seenBy);
  EXPECT_EQ(20000, CountLinks(seenBy));
  EXPECT_EQ(1, seenBy->entries[0].node);
}

TEST_F(SeenByPathTest, ReadsSeenByLinesSortedWithoutRepeats) {
  // A bare number takes the net of the entry before it, so "100/3 1 3" is 100/3, 100/1 and 100/3
  // again. The word x gives no entry, while in 5/1.2 the net is read and only the node becomes 0.
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"SEEN-BY: 100/1 2 3\rSEEN-BY: 200/5\r", "2:100/1.0 2:100/2.0 2:100/3.0 2:200/5.0 "},
      {"SEEN-BY: 200/5 100/3 1 3\r\nSEEN-BY: 100/1\r", "2:100/1.0 2:100/3.0 2:200/5.0 "},
      {"SEEN-BY: 100/1 2", "2:100/1.0 2:100/2.0 "},             // text ends in the line
      {"SEEN-BY: 1/1\rText 5/5\r", "2:1/1.0 "},                  // another line ends the run
      {"SEEN-BY: 1/1 x\rText 7\r", "2:1/1.0 "},                  // a stray word does not reach on
      {"SEEN-BY: 1/1\rSEEN-BY: ", "2:1/1.0 "},                   // nothing after the keyword
      {"SEEN-BY: 1/1  \r\n\rSEEN-BY: 3/3\r", "2:1/1.0 2:3/3.0 "}, // blanks and empty lines between
      {"SEEN-BY:\r", ""},
      // Sorted past a chunk's ten entries, then a repeat of the last, one before all and one between.
      {"SEEN-BY: 1/1 2 3 4 5 6 7 8 9 10 12 12 1/0 11\r",
       "2:1/0.0 2:1/1.0 2:1/2.0 2:1/3.0 2:1/4.0 2:1/5.0 2:1/6.0 2:1/7.0 2:1/8.0 2:1/9.0 2:1/10.0 2:1/11.0 2:1/12.0 "},
      // Numbers: at most 32767, leading zeros read, anything else is 0.
      {"SEEN-BY: 32767/32767 007/08\r", "2:7/8.0 2:32767/32767.0 "},
      {"SEEN-BY: 32768/1 1/99999 5/1.2\r", "2:0/1.0 2:1/0.0 2:5/0.0 "},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, Read(c.text, AddressList::SeenBy)) << c.text;
}

TEST_F(SeenByPathTest, ReadsPathLinesInArrivalOrder) {
  EXPECT_EQ("2:300/3.0 2:100/1.0 2:100/7.0 2:200/2.0 ",
            Read("PATH: 300/3 100/1 7\r\x01PATH: 200/2\r", AddressList::Path));
  // Each entry brings its own leading blank, so the text starts with the full keyword "PATH: ".
  std::string text = "PATH:";
  for (int i = 1; i <= 12; ++i) text += " 5/" + std::to_string(i);
  // Read would return only text; the chunks are needed here, so the chain is kept.
  LinkChain chain = std::make_unique<LinkChunk>();
  ReadAddressLines(ctx, text, 0, "PATH: ", AddressList::Path, chain, 1);
  EXPECT_EQ((std::vector<int>{10, 2}), ChunkCounts(chain));
  // Entries 1 to 10 fill the first chunk, so the twelfth is at index 1 of the second.
  EXPECT_EQ(12, chain->next->entries[1].node);
}

TEST_F(SeenByPathTest, PointNetEntriesBecomeTheirPoints) {
  // With point net 900 on our node, 900/7 is read as 1:234/5.7. The plain 234/5 gets the point net
  // too, shown as ~900. The map must be built after the setting is parsed and before the lines are
  // read.
  ParseSetting(ctx, "NODE 1:234/5.900/0", kControlFilePrefix);
  BuildPointNetMap(ctx);
  EXPECT_EQ("1:234/5.0~900 1:234/5.7~900 1:300/1.0 ", Read("SEEN-BY: 900/7 300/1 234/5\r", AddressList::SeenBy, 1));
}

struct Split {
  std::string text, tail, seenBy, path;
};

class SplitTailTest : public RunFixture {
 protected:
  // The reset is needed because a tail left from an earlier run would keep the new text from being
  // split. The destination 2:1/1 supplies the zone of the entries read, hence zone 2 in the
  // expected lists.
  Split Run(const std::string& body, bool fromBase = false) {
    ResetMessage(ctx.message);
    ctx.message.destination = At(2, 1, 1);
    SetMessageText(ctx.message.text, body);
    SplitTail(ctx, ctx.message, fromBase);
    return {std::string(ctx.message.text.view()), ctx.message.tail, ChainText(ctx.message.seenBy),
            ChainText(ctx.message.path)};
  }
};

TEST_F(SplitTailTest, OriginLineBecomesTheTailAndTheListsAreRead) {
  // The text ends before the Origin line and the tail holds just that line. "junk" comes after the
  // lists and ends up nowhere.
  const Split s = Run("Hello\r--- x\r * Origin: BBS (2:5/1)\rSEEN-BY: 5/1 3/9\r\x01PATH: 5/1\rjunk\r");
  EXPECT_EQ("Hello\r--- x\r", s.text);
  EXPECT_EQ(" * Origin: BBS (2:5/1)\r", s.tail);
  EXPECT_EQ("2:3/9.0 2:5/1.0 ", s.seenBy);
  EXPECT_EQ("2:5/1.0 ", s.path);
  ASSERT_TRUE(ctx.message.seenBy && ctx.message.path);
}

TEST_F(SplitTailTest, TailForms) {
  // " * Origin: " has 11 characters, so the line is 311 long. The tail keeps 254 of them and adds
  // a CR, 255 in all.
  const std::string longName(300, 'n');
  const struct {
    std::string body;
    std::string tail;
  } kCases[] = {
      {"a\r * Origin: x (1:2/3)\x8D" "SEEN-BY: 1/1\r", " * Origin: x (1:2/3)\r"},  // soft CR ends it
      {"a\r * Origin: x (1:2/3)", " * Origin: x (1:2/3)\r"},                       // the text ends it
      {"a\r * Origin: " + longName + "\rSEEN-BY: 1/1\r", (" * Origin: " + longName).substr(0, 254) + "\r"},
  };
  for (const auto& c : kCases) {
    const Split s = Run(c.body);
    EXPECT_EQ(c.tail, s.tail) << c.body;
    EXPECT_LE(s.tail.size(), 255u);
    EXPECT_EQ("a\r", s.text) << c.body;
  }
}

TEST_F(SplitTailTest, WithoutOriginLineTheTextEndsBeforeSeenBy) {
  Split s = Run("Hi\rSEEN-BY: 5/1\r\x01PATH: 5/1\r");
  EXPECT_EQ("Hi\r", s.text);
  EXPECT_EQ("", s.tail);
  EXPECT_EQ("2:5/1.0 ", s.seenBy);
  // A PATH line without SEEN-BY stays in the text.
  s = Run("Hi\r\x01PATH: 5/1\r");
  EXPECT_EQ("Hi\r\x01PATH: 5/1\r", s.text);
  EXPECT_EQ("", s.seenBy);
}

TEST_F(SplitTailTest, LocalMessagesKeepTheirListsOutOfTheChains) {
  // With fromBase set, the Origin line still splits the text and the SEEN-BY line behind it is
  // dropped unread. Without an Origin line nothing is cut, and SEEN-BY stays in the text.
  Split s = Run("Hi\r * Origin: x (2:5/1)\rSEEN-BY: 5/1\r", true);
  EXPECT_EQ("Hi\r", s.text);
  EXPECT_EQ(" * Origin: x (2:5/1)\r", s.tail);
  EXPECT_EQ("", s.seenBy);
  s = Run("Hi\rSEEN-BY: 5/1\r", true);
  EXPECT_EQ("Hi\rSEEN-BY: 5/1\r", s.text);
}

TEST_F(SplitTailTest, ASetTailIsNotSplitAgain) {
  Run("Hi\r * Origin: x (2:5/1)\rSEEN-BY: 5/1\r");
  // SplitTail is called directly here, since Run would reset the message and lose the tail this
  // test needs.
  SetMessageText(ctx.message.text, "More\r * Origin: y (2:5/2)\r");
  SplitTail(ctx, ctx.message, false);
  EXPECT_EQ(" * Origin: x (2:5/1)\r", ctx.message.tail);
  EXPECT_EQ("More\r * Origin: y (2:5/2)\r", std::string(ctx.message.text.view()));
}

TEST_F(SplitTailTest, RandomBodiesKeepTheListsSortedAndTheTailBounded) {
  // Whole keywords are mixed with line ends, separators and odd numbers, so that many bodies come
  // close to valid lines. "\0" is an empty C string and is recognised by its first character
  // below.
  const char* const kPieces[] = {"SEEN-BY: ", "\x01PATH: ", " * Origin: x (1:2/3)", "\r", "\n", "\x8D", " ",
                                 "/", "12", "7", "-3", "99999", "x", "\x01", "\0"};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string body;
    const int pieces = static_cast<int>(random() % 60);
    for (int i = 0; i < pieces; ++i) {
      const char* piece = kPieces[random() % std::size(kPieces)];
      // std::string(piece) would stop at the NUL and add nothing, so that one byte is built by
      // length.
      body += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    // Up to 399 more characters without a line end can make a last Origin line longer than the
    // tail may be.
    if (random() % 3 == 0) body += std::string(random() % 400, 'o');
    const Split s = Run(body, random() % 4 == 0);
    // Splitting only takes text away. The CR added to an unfinished Origin line goes to the tail,
    // not here.
    EXPECT_LE(ctx.message.text.length, body.size()) << round;
    EXPECT_LE(s.tail.size(), 255u) << round;
    if (!s.tail.empty()) {
      EXPECT_EQ('\r', s.tail.back()) << round;
    }
    const LinkEntry* previous = nullptr;
    ForEachLink(ctx.message.seenBy, [&](const LinkEntry& e) {
      if (previous != nullptr) {
        // Strictly less, so a repeated entry fails as well as a misplaced one.
        EXPECT_LT(std::tie(previous->zone, previous->net, previous->node, previous->point),
                  std::tie(e.zone, e.net, e.node, e.point))
            << round;
      }
      previous = &e;
      return true;
    });
  }
}

}  // namespace
