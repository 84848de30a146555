/*
 * Checks MatchesDosPattern against a table of names and patterns.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.h"

TEST(MatchesDosPattern, WildcardsIgnoreCase) {
  // A pattern has to cover the whole name, so VN_DUPS does not match VN_Dups.Sig. "*.*" also
  // matches a name without a dot, and "?" takes one character at most, which is why MOX1 fails
  // against MO?.
  const struct { const char* name; const char* pattern; bool match; } kCases[] = {
      {"00001234.pkt", "*.Pkt", true},
      {"00001234.PKT", "*.pkt", true},
      {"00001234.PKTX", "*.PKT", false},
      {"Z_0V8005.002", "?_*.*", true},
      {"ZZ_0V8005.002", "?_*.*", false},
      {"noext", "*.*", true},
      {"a.b.c", "*.*", true},
      {"NODE.MO1", "*.MO?", true},
      {"NODE.MO", "*.MO?", true},   // "?" also matches nothing at the end
      {"NODE.MOX1", "*.MO?", false},
      {"1.MSG", "*.MSG", true},
      {"readme", "*.MSG", false},
      {"X.$$$", "x.$$$", true},
      {"VN_Dups.Sig", "VN_DUPS.SIG", true},
      {"VN_Dups.Sig", "VN_DUPS", false},
      {"noext", "*", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.match, MatchesDosPattern(c.name, c.pattern)) << c.name << " vs " << c.pattern;
  }
}
