#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Console.h"

// Screen text for a file: plain runs are copied whole, and the state of an
// unfinished line carries across writes cut anywhere.
TEST(AppendForFile, ControlCharactersBetweenAndAcrossWrites) {
  const struct {
    std::vector<std::string> pieces;
    std::string file;
  } kCases[] = {
      {{"plain text\n"}, "plain text\n"},
      {{"\a\a\aone\n"}, "one\n"},
      {{"count 1   \b\b\b", " done\n"}, "count 1 done\n"},
      {{"a", "\r", "\r", "b\r"}, "a\nb\n"},
      {{"\r", "\b", "x"}, "x"},                       // nothing open: CR and BS change nothing
      {{"ab  ", "\b\b\b"}, "ab"},                       // a backspace takes back blanks only
      {{"tab\there\x01\x0b\x0c", "\n"}, "tab\there\x01\x0b\x0c\n"},  // other controls pass
      {{"x\ny", "\r"}, "x\ny\n"},
  };
  for (const auto& c : kCases) {
    std::string out;
    bool lineOpen = false;
    std::string joined;
    for (const std::string& piece : c.pieces) {
      AppendForFile(out, piece, lineOpen);
      joined += piece + "|";
    }
    EXPECT_EQ(c.file, out) << joined;
  }
}
