/*
 * Checks the SEEN-BY and PATH lines written for a message against exact expected text. Each test
 * first calls Node, which sets our addresses and rebuilds the point net map in the shared ctx, and
 * then passes address lists to SeenBy or Path. Those put the list in a chain, call the writer and
 * return its bytes as a string. Node has to come first because the writers take our addresses from
 * ctx.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "message/AddressLines.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/RunFixture.h"

namespace {

// The point comes before the point net here, but MakeAddress takes them the other way round, so
// the last two arguments are swapped in the call.
LinkEntry At(int zone, int net, int node, int point = 0, int pointNet = 0) {
  return MakeAddress(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), static_cast<std::int16_t>(pointNet),
                     static_cast<std::int16_t>(point));
}

// AddLinkEntry returns a reference to a new slot, which the assignment fills. The entries keep the
// order given, so a SEEN-BY test must list them sorted.
LinkChain Chain(const std::vector<LinkEntry>& entries) {
  LinkChain chain = std::make_unique<LinkChunk>();
  for (const LinkEntry& e : entries) AddLinkEntry(chain) = e;
  return chain;
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class AddressLinesTest : public RunFixture {
 protected:
  void Node(const std::string& addresses) {
    ParseSetting(ctx, "NODE " + addresses, kControlFilePrefix);
    BuildPointNetMap(ctx);
  }
  std::string SeenBy(const std::vector<LinkEntry>& entries, std::vector<LinkEntry> added, int originZone,
                     int destZone, int destNet) {
    std::vector<std::uint8_t> out;
    WriteSeenByLines(ctx, Chain(entries), added, static_cast<std::int16_t>(originZone),
                     static_cast<std::int16_t>(destZone), static_cast<std::int16_t>(destNet), out);
    return Text(out);
  }
  // A null `appended` means that no address of ours is put behind the list.
  std::string Path(const std::vector<LinkEntry>& entries, const LinkEntry* appended, int destNet) {
    std::vector<std::uint8_t> out;
    WritePathLines(ctx, Chain(entries), appended, static_cast<std::int16_t>(destNet), out);
    return Text(out);
  }
};

TEST_F(AddressLinesTest, SeenByRepeatsANetOnlyWhenItChanges) {
  Node("2:100/1");
  EXPECT_EQ("SEEN-BY: 100/1 2 3 200/5\r",
            SeenBy({At(2, 100, 1), At(2, 100, 3), At(2, 200, 5)}, {At(2, 100, 2)}, 2, 2, 200));
  // Points, other zones and entries equal to an added one are left out.
  EXPECT_EQ("SEEN-BY: 100/1 3\r",
            SeenBy({At(1, 50, 1), At(2, 100, 1), At(2, 100, 1, 4), At(2, 100, 3)}, {At(2, 100, 1)}, 2, 2, 100));
  // With nothing to list, not even the keyword is written.
  EXPECT_EQ("", SeenBy({}, {}, 2, 2, 100));
}

TEST_F(AddressLinesTest, LongListsWrapAt70CharactersWithAFullNetAtEachLineStart) {
  Node("2:100/1");
  std::vector<LinkEntry> entries;
  // 100 + node % 3 spreads the hundred nodes over nets 100, 101 and 102; node 1000 gets net 101.
  for (int node = 1000; node < 1100; ++node) entries.push_back(At(2, 100 + node % 3, node));
  // The loop above changes net at each node. Sorting brings the nodes of a net together, as in a
  // real SEEN-BY list.
  std::sort(entries.begin(), entries.end(), [](const LinkEntry& a, const LinkEntry& b) {
    return std::tie(a.net, a.node) < std::tie(b.net, b.node);
  });
  const std::string text = SeenBy(entries, {}, 2, 2, 100);
  ASSERT_FALSE(text.empty());
  // The loop below relies on this: without a final CR, find would return npos, end + 1 would wrap
  // to 0 and the loop would never end.
  ASSERT_EQ('\r', text.back());
  std::size_t start = 0;
  int lines = 0;
  int entriesSeen = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\r', start);
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), kAddressLineMax) << line;
    EXPECT_EQ(0u, line.find("SEEN-BY: 10")) << line;
    // "SEEN-BY: " is 9 characters long, so the first entry starts at index 9. It must hold a '/',
    // since a reader starts each line without a current net.
    const std::string first = line.substr(9, line.find(' ', 9) - 9);
    EXPECT_NE(std::string::npos, first.find('/')) << line;
    // Index 8 is the blank after the colon. One blank stands before each entry, so counting blanks
    // counts entries.
    for (char ch : line.substr(8)) entriesSeen += ch == ' ';
    ++lines;
    start = end + 1;
  }
  // No entry may be lost or written twice where a line wraps.
  EXPECT_EQ(100, entriesSeen);
  EXPECT_GT(lines, 1);
}

TEST_F(AddressLinesTest, ALinkInAnotherZoneGetsOurFirstAddressByNet) {
  Node("1:150/10 1:160/1");
  // The link 3:200/1 is in a zone where we have no address.
  EXPECT_EQ("SEEN-BY: 100/5 150/10 200/1\r", SeenBy({At(3, 100, 5), At(3, 200, 1), At(1, 150, 10)}, {}, 1, 3, 200));
  // No entry with a greater net: it goes at the end.
  EXPECT_EQ("SEEN-BY: 100/5 120/1 150/10\r", SeenBy({At(3, 100, 5), At(3, 120, 1)}, {}, 1, 3, 120));
  // Our address is listed even when there is nothing else to list.
  EXPECT_EQ("SEEN-BY: 150/10\r", SeenBy({}, {}, 1, 3, 120));
}

// Our node 1:234/5 has point net 900, so its point 7 is written as 900/7 and the node itself as
// 900/0. Toward net 900 the SEEN-BY list holds that net alone: 1:100/1 is dropped.
TEST_F(AddressLinesTest, OurPointAddressedByPointNetSeesThePointNet) {
  Node("1:234/5.900/0");
  // Entries read from 900/7 and 900/8 carry point net 900.
  EXPECT_EQ("SEEN-BY: 900/0 7 8\r",
            SeenBy({At(1, 100, 1), At(1, 234, 5, 7, 900), At(1, 234, 5, 8, 900)}, {At(1, 234, 5, 0, 900)}, 1, 1,
                   900));
  // Point 0 with point net 900 is our node itself. Toward net 900 it is written as "0" after
  // 900/7, toward net 100 as 234/5.
  const LinkEntry own = At(1, 234, 5, 0, 900);
  EXPECT_EQ("\x01PATH: 100/1 900/7 0\r", Path({At(1, 100, 1), At(1, 234, 5, 7, 900)}, &own, 900));
  // Toward any other link the point is left out of PATH.
  EXPECT_EQ("\x01PATH: 100/1 234/5\r", Path({At(1, 100, 1), At(1, 234, 5, 7, 900)}, &own, 100));
}

// PATH is neither sorted nor filtered by zone. Only the net number decides whether the net is
// repeated: 1:100/1 is followed by 2:100/7, written as a bare 7, and then by our own 2:100/1,
// written as 1.
TEST_F(AddressLinesTest, PathKeepsOrderAndEveryZone) {
  Node("2:100/1");
  const LinkEntry own = At(2, 100, 1);
  EXPECT_EQ("\x01PATH: 300/3 100/1 7 1\r", Path({At(2, 300, 3), At(1, 100, 1), At(2, 100, 7)}, &own, 300));
  EXPECT_EQ("\x01PATH: 100/1\r", Path({}, &own, 300));
  EXPECT_EQ("", Path({}, nullptr, 300));
}

}  // namespace
