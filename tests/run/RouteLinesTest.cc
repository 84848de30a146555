/*
 * Checks the patterns of ROUTE lines: which words ParseRoutePattern accepts, which addresses a
 * pattern matches, and which line FirstRouteMatch picks. The lines are searched in order, so a
 * narrow pattern has to stand before a wide one to have an effect.
 */
#include "run/RouteLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result of ParseAddress is not checked and a point net is thrown away, so this is for
// well-formed addresses only.
NetAddress At(const std::string& text) {
  NetAddress a;
  std::int16_t pointNet = 0;
  ParseAddress(text, a, pointNet);
  return a;
}

TEST(RouteLinesTest, PatternsMatchWhatTheyName) {
  const struct {
    const char* pattern;
    const char* address;
    bool matches;
  } kCases[] = {
      {"*", "1:1/1", true},           {"*", "2:250/99.3", true},
      {"2:*", "2:1/1.4", true},       {"2:*", "3:1/1", false},
      {"2:250/*", "2:250/7", true},   {"2:250/*", "2:250/7.1", true},
      {"2:250/*", "2:251/7", false},  {"2:250/99", "2:250/99", true},
      {"2:250/99", "2:250/99.1", false}, {"2:250/99.*", "2:250/99.1", true},
      {"2:250/99.*", "2:250/99", true},  {"2:250/99", "2:250/98", false},
      {"250/99", "2:250/99", true},   {"250/99", "3:250/99", false},
      {"*:*", "4:1/1", true},
  };
  for (const auto& c : kCases) {
    RoutePattern p;
    // Zone 2 is the default for patterns without one, which is why 250/99 matches 2:250/99 but not
    // 3:250/99. A node without ".*" leaves out its points.
    ASSERT_TRUE(ParseRoutePattern(c.pattern, 2, p)) << c.pattern;
    EXPECT_EQ(c.matches, RoutePatternMatches(p, At(c.address))) << c.pattern << " " << c.address;
  }
}

TEST(RouteLinesTest, MalformedPatternsAreRefused) {
  // A star may only stand last, apart from "*:*", and a point can be given only as a star. 99999
  // is more than 16 bits hold.
  for (const char* word : {"", "2:", "2:250", "2:*/1", "*:250/1", "2:250/x", "2:99999/1", "2:250/-1", "2:250/1.2"}) {
    RoutePattern p;
    EXPECT_FALSE(ParseRoutePattern(word, 2, p)) << word;
  }
}

TEST(RouteLinesTest, FirstMatchingLineWins) {
  std::vector<RouteLine> lines(3);
  lines[0].via = At("2:250/20");
  lines[1].via = At("2:250/30");
  lines[2].via = At("1:1/1");
  ASSERT_TRUE(ParseRoutePattern("2:250/99", 2, lines[0].patterns.emplace_back()));
  ASSERT_TRUE(ParseRoutePattern("2:*", 2, lines[1].patterns.emplace_back()));
  ASSERT_TRUE(ParseRoutePattern("2:250/*", 2, lines[1].patterns.emplace_back()));
  ASSERT_TRUE(ParseRoutePattern("*", 2, lines[2].patterns.emplace_back()));
  EXPECT_EQ("2:250/20.0", AddressText(*FirstRouteMatch(lines, At("2:250/99"))));
  // The first line names 2:250/99 without its points, so point 1 falls through to the second.
  EXPECT_EQ("2:250/30.0", AddressText(*FirstRouteMatch(lines, At("2:250/99.1"))));
  EXPECT_EQ("1:1/1.0", AddressText(*FirstRouteMatch(lines, At("3:5/5"))));
  // Without the catch-all line nothing matches zone 3, and the result is a null pointer that
  // callers must test for.
  lines.pop_back();
  EXPECT_EQ(nullptr, FirstRouteMatch(lines, At("3:5/5")));
}

}  // namespace
