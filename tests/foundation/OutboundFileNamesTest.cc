/*
 * Checks the mapping between an address with its flavour and an outbound file name, in both
 * directions, and the packet name made from a clock reading. Names are compared with literal
 * strings and also parsed back, so a change to the digit layout affects both sides. The parser's
 * output variables start at values that no case expects, which shows that it really sets them.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/OutboundFileNames.h"

namespace {

TEST(DestinationFileName, FlavourLettersAndBase32) {
  // Net 1000 is 31 * 32 + 8, hence the digits 0V8; node 5 follows as 005 and zone 2 becomes the
  // extension 002.
  EXPECT_EQ("Z_0V8005.002", DestinationFileName(2, 1000, 5, 0));
  EXPECT_EQ("C_0V8005.002", DestinationFileName(2, 1000, 5, 1));
  EXPECT_EQ("H_0V8005.002", DestinationFileName(2, 1000, 5, 9));
  // Flavour 3 shares the letter Z with 0 and cannot be recovered from a name, so the round trip
  // below leaves it out.
  EXPECT_EQ("Z_0V8005.002", DestinationFileName(2, 1000, 5, 3));
  EXPECT_EQ("Z_VVVVVV.VVV", DestinationFileName(32767, 32767, 32767, 0));
}

TEST(ParseDestinationFileName, InvertsDestinationFileName) {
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

TEST(ParseDestinationFileName, PointsOfOursCarryThePointBehindTheNode) {
  EXPECT_EQ("Z_0V8005007.002", DestinationFileName(2, 1000, 5, 0, 7));
  std::int16_t zone = -1, net = -1, node = -1, point = -1;
  std::uint8_t flavour = 99;
  ParseDestinationFileName("c_0v8005007.002", zone, net, node, flavour, &point);
  EXPECT_EQ(2, zone);
  EXPECT_EQ(1000, net);
  EXPECT_EQ(5, node);
  EXPECT_EQ(7, point);
  EXPECT_EQ(1, flavour);
  // Without point digits the parser must overwrite the 7 left from the call before with 0.
  ParseDestinationFileName("Z_0V8005.002", zone, net, node, flavour, &point);
  EXPECT_EQ(0, point);
  EXPECT_EQ(5, node);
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
  // The day is a single base 32 digit, so 10 gives A and 31 gives V; hour, minute and second take
  // two decimal digits each.
  EXPECT_EQ("Z5140233", PacketFileName(now));
  now.day = 10;
  now.hour = 0;
  now.minute = 0;
  now.second = 9;
  EXPECT_EQ("ZA000009", PacketFileName(now));
  now.day = 31;
  EXPECT_EQ("ZV000009", PacketFileName(now));
}

}  // namespace
