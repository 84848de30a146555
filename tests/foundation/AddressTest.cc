#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/Address.h"

namespace {

// "zone:net/node.point~pointNet"
std::string Parsed(const std::string& text) {
  NetAddress a;
  // A case expecting ~0 fails if ParseAddress leaves this untouched.
  std::int16_t pointNet = -99;
  ParseAddress(text, a, pointNet);
  // Five 16-bit numbers of at most six characters, four separators and the NUL need 35 bytes.
  char out[64];
  std::snprintf(out, sizeof out, "%d:%d/%d.%d~%d", a.zone, a.net, a.node, a.point, pointNet);
  return out;
}

LinkEntry Entry(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point,
                std::int16_t pointNet = 0) {
  LinkEntry e;
  e.zone = zone;
  e.net = net;
  e.node = node;
  e.point = point;
  e.pointNet = pointNet;
  return e;
}

}  // namespace

TEST(ParseAddress, TextForms) {
  // After a ".", a "/" splits point net from point: in "1:2/3.2000/4" 2000 is the point net and 4
  // the point. With nothing behind that "/", as in "1:2/3.4/", both come out as 0.
  const struct { const char* text; const char* expected; } kCases[] = {
      {"1:2/3.4", "1:2/3.4~0"},
      {"2/3", "0:2/3.0~0"},
      {"3", "0:0/3.0~0"},
      {".4", "0:0/0.4~0"},
      {"1:2/3.2000/4", "1:2/3.4~2000"},
      {"2/3.4/5", "0:2/3.5~4"},
      {"1:", "0:0/0.0~0"},         // a trailing ":" separates nothing
      {":5", "0:0/0.0~0"},         // nor does a leading one
      {"2.5/3", "0:0/2.3~5"},      // a "/" after the "." is the point net's
      {" 1 : 2 / 3 . 4 ", "1:2/3.4~0"},
      {"1:2/3.", "1:2/3.0~0"},
      {"1:2/3.4/", "1:2/3.0~0"},
      {"/3", "0:0/0.0~0"},
      {"abc", "0:0/0.0~0"},
      {"", "0:0/0.0~0"},
      {"-1:-2/-3.-4", "-1:-2/-3.-4~0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, Parsed(c.text)) << "input: " << c.text;
}

TEST(ParseNetNode, OnlyTheNetNodeForm) {
  // Both halves must be numbers around a "/". If one is missing the other is discarded as well, so
  // "2/" gives 0 and 0, not 2 and 0.
  const struct { const char* text; std::int16_t net, node; } kCases[] = {
      {"2/3", 2, 3}, {" 234/5 ", 234, 5}, {"/3", 0, 0}, {"2/", 0, 0}, {"23", 0, 0}, {"a/b", 0, 0},
  };
  for (const auto& c : kCases) {
    std::int16_t net = -1, node = -1;
    ParseNetNode(c.text, net, node);
    EXPECT_EQ(c.net, net) << c.text;
    EXPECT_EQ(c.node, node) << c.text;
  }
}

TEST(AddressOrder, LexicographicOnSignedFields) {
  // Zone decides first, then net, node and point. The row with zone -1 needs a signed comparison,
  // because as an unsigned 16-bit value -1 would be 65535 and sort above 1. The last row is the
  // smaller side, where both results are false.
  const struct { NetAddress a, b; bool greater, equal; } kCases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, false, true},
      {{1, 2, 3, 5}, {1, 2, 3, 4}, true, false},
      {{1, 2, 4, 0}, {1, 2, 3, 9}, true, false},
      {{1, 3, 0, 0}, {1, 2, 9, 9}, true, false},
      {{2, 0, 0, 0}, {1, 9, 9, 9}, true, false},
      {{-1, 9, 9, 9}, {1, 0, 0, 0}, false, false},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.greater, AddressGreater(c.a, c.b)) << AddressText(c.a) << " vs " << AddressText(c.b);
    EXPECT_EQ(c.equal, AddressEqual(c.a, c.b)) << AddressText(c.a) << " vs " << AddressText(c.b);
  }
}

TEST(AddressText, FourPartsPointAlwaysWritten) {
  EXPECT_EQ("1:234/5.0", AddressText({1, 234, 5, 0}));
  EXPECT_EQ("2:5020/1042.7", AddressText({2, 5020, 1042, 7}));
  EXPECT_EQ("0:-1/0.0", AddressText({0, -1, 0, 0}));
}

TEST(AddressInList, DirectAndPointNetForms) {
  LinkChain chain;
  // Nodes 0 to 9 of 3:100; looking up 3:100/9 below reaches the last of them.
  for (int i = 0; i < 10; ++i) AddLinkEntry(chain) = Entry(3, 100, static_cast<std::int16_t>(i), 0);
  // Behind a full chunk, so the walk has to cross into the next one.
  AddLinkEntry(chain) = Entry(1, 2, 3, 0);
  // This entry answers to two addresses: directly as 1:2/3.7, and as 900/7, where the point net
  // stands for the net and the point for the node.
  AddLinkEntry(chain) = Entry(1, 2, 3, 7, 900);
  AddLinkEntry(chain) = Entry(2, 5, 6, 1);

  // Zone 0 in the query matches an entry of any zone; another zone must be equal in both forms.
  // The direct form does compare the point, so 1:2/3.1 is not found although points 0 and 7 of
  // that node are listed.
  const struct { std::int16_t zone, net, node, point; bool found; } kCases[] = {
      {0, 2, 3, 0, true},     {1, 2, 3, 0, true},    {2, 2, 3, 0, false},
      {0, 900, 7, 0, true},   {1, 900, 7, 5, true},  {2, 900, 7, 0, false},  // point not compared
      {1, 2, 3, 7, true},     {1, 2, 3, 1, false},   {2, 5, 6, 1, true},
      {2, 5, 6, 0, false},    {0, 900, 8, 0, false}, {3, 100, 9, 0, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.found, AddressInList(c.zone, c.net, c.node, c.point, chain))
        << c.zone << ":" << c.net << "/" << c.node << "." << c.point;
  }
  LinkChain empty;
  EXPECT_FALSE(AddressInList(1, 2, 3, 0, empty));
}

