/*
 * Checks the parsing, ordering, printing and list lookup of network addresses, and the file names
 * derived from them, mostly with tables of inputs and expected results. Parsed folds every output
 * of ParseAddress into one string, so that a single comparison covers all five numbers. Output
 * variables start at values no case expects, which shows that the parsers write them even for
 * unusable input.
 */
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

TEST(DestinationFileName, FlavourLettersAndBase32) {
  // Net, node and zone take three base-32 digits each, with V for 31. Net 1000 is 0*1024 + 31*32 +
  // 8, hence 0V8; node 5 is 005 and zone 2 is the extension 002.
  EXPECT_EQ("Z_0V8005.002", DestinationFileName(2, 1000, 5, 0));
  EXPECT_EQ("C_0V8005.002", DestinationFileName(2, 1000, 5, 1));
  EXPECT_EQ("H_0V8005.002", DestinationFileName(2, 1000, 5, 9));
  // A flavour without a letter of its own falls back to Z.
  EXPECT_EQ("Z_0V8005.002", DestinationFileName(2, 1000, 5, 3));
  // 32767 is 31*1024 + 31*32 + 31, so the largest 16-bit signed number just fills three digits.
  EXPECT_EQ("Z_VVVVVV.VVV", DestinationFileName(32767, 32767, 32767, 0));
}

TEST(ParseDestinationFileName, InvertsDestinationFileName) {
  // Only flavours 0, 1 and 9 can make the round trip; 3 would be written as Z and come back as 0.
  const struct { std::int16_t zone, net, node; std::uint8_t flavour; } kCases[] = {
      {2, 1000, 5, 0}, {1, 234, 56, 1}, {3, 0, 0, 9}, {32767, 32767, 32767, 0},
  };
  for (const auto& c : kCases) {
    std::string name = DestinationFileName(c.zone, c.net, c.node, c.flavour);
    std::int16_t zone = -1, net = -1, node = -1;
    std::uint8_t flavour = 99;
    ParseDestinationFileName(name, zone, net, node, flavour);
    EXPECT_EQ(c.zone, zone) << name;
    EXPECT_EQ(c.net, net) << name;
    EXPECT_EQ(c.node, node) << name;
    EXPECT_EQ(c.flavour, flavour) << name;
  }
}

TEST(ParseDestinationFileName, CaseAndShortNames) {
  std::int16_t zone = -1, net = -1, node = -1;
  std::uint8_t flavour = 99;
  // The directory search may return the name in any case.
  ParseDestinationFileName("h_0v8005.002", zone, net, node, flavour);
  EXPECT_EQ(9, flavour);
  EXPECT_EQ(1000, net);
  EXPECT_EQ(5, node);
  EXPECT_EQ(2, zone);

  // The variables still hold the results of the first name, so the zeros below show that missing
  // groups are written and not skipped. The net group "0V" counts as 0V0, which is 992.
  ParseDestinationFileName("Z_0V", zone, net, node, flavour);
  EXPECT_EQ(0, flavour);
  EXPECT_EQ(31 * 32, net);  // characters missing from a digit group count 0
  EXPECT_EQ(0, node);
  EXPECT_EQ(0, zone);
}

TEST(PacketFileName, DayDigitAndTime) {
  ClockReading now;
  now.day = 5;
  now.hour = 14;
  now.minute = 2;
  now.second = 33;
  // The day is a single base-32 digit, so 10 becomes A and 31 becomes V. With Z and six digits of
  // time the name is always eight characters.
  EXPECT_EQ("Z5140233", PacketFileName(now));
  now.day = 10;
  now.hour = 0;
  now.minute = 0;
  now.second = 9;
  EXPECT_EQ("ZA000009", PacketFileName(now));
  now.day = 31;
  EXPECT_EQ("ZV000009", PacketFileName(now));
}
