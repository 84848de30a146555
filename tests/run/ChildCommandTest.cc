/*
 * Checks that a configured command is split into program and arguments before %A and %F are
 * replaced, so that a substituted name always stays inside one argument.
 */
#include <gtest/gtest.h>

#include "run/ChildCommand.h"

namespace {

// Renders the result as bracketed words with the program first. "noA " or "noF " in front records
// that SubstitutePlaceholder found no such placeholder among the arguments.
std::string Built(const std::string& command, const std::string& bundle, const std::string& packet) {
  ChildCommand c = SplitChildCommand(command);
  std::string result = SubstitutePlaceholder(c, 'A', bundle) ? "" : "noA ";
  if (!SubstitutePlaceholder(c, 'F', packet)) result += "noF ";
  result += "[" + c.program + "]";
  for (const std::string& a : c.arguments) result += "[" + a + "]";
  return result;
}

TEST(ChildCommand, WordsFirstThenPlaceholdersInsideTheirWords) {
  const struct { const char* command; const char* expected; } kCases[] = {
      {"zip -j %A %F ", "[zip][-j][/o/b.MO0][/w/x y.PKT]"},
      {"zip -j %a %f", "[zip][-j][/o/b.MO0][/w/x y.PKT]"},
      {"Pack  -o  %A   %F ", "[Pack][-o][/o/b.MO0][/w/x y.PKT]"},
      {"arc a -x%A %F", "[arc][a][-x/o/b.MO0][/w/x y.PKT]"},
      {"zip %F", "noA [zip][/w/x y.PKT]"},
      {"zip %A", "noF [zip][/o/b.MO0]"},
      {"zip", "noA noF [zip]"},
      {"", "noA noF []"},
      {"%A x", "noA noF [%A][x]"},  // the program word is never substituted
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, Built(c.command, "/o/b.MO0", "/w/x y.PKT")) << c.command;
  }
}

TEST(ChildCommand, ShellCharactersInANameStayOneLiteralArgument) {
  // The bundle name holds blanks, a semicolon and backquotes, yet it fills a single bracket pair,
  // because no splitting happens after the substitution.
  EXPECT_EQ("[unzip][-o][/in/$(rm -rf ~);`x` y.SU0][/p]",
            Built("unzip -o %A %F", "/in/$(rm -rf ~);`x` y.SU0", "/p"));
}

}  // namespace
