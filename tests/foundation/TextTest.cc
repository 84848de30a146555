/*
 * Pins the small text helpers: trimming, ASCII case conversion, splitting into words and cutting
 * to a length. They work on their arguments alone, so the tests need no fixture and may run in any
 * order.
 */
#include <gtest/gtest.h>

#include "foundation/Text.h"

TEST(TrimSpaces, OnlyBlanksAtTheEnds) {
  EXPECT_EQ("a b", TrimSpaces("  a b  "));
  EXPECT_EQ("\ta\t", TrimSpaces("\ta\t"));
  EXPECT_EQ("", TrimSpaces("   "));
  EXPECT_EQ("", TrimSpaces(""));
}

TEST(CaseConversion, AsciiLettersOnly) {
  // The characters next to the letter ranges ("{", "@") and bytes above 127 must pass unchanged.
  EXPECT_EQ("ABZ{@AZ\xE4", UpperText("abz{@AZ\xE4"));
  EXPECT_EQ('a', LowerChar('A'));
  EXPECT_EQ('z', LowerChar('Z'));
  EXPECT_EQ('[', LowerChar('['));
  EXPECT_EQ('\xC4', LowerChar('\xC4'));
}

TEST(CapitalizeWords, UpperAfterTriggersLowerElsewhere) {
  // A word starts at the beginning of the text or after a blank, comma or semicolon. A hyphen or
  // full stop starts none, so "a-b.c" gains one capital.
  const struct { const char* text; const char* expected; } kCases[] = {
      {"JAN", "Jan"}, {"hello world,foo;bar", "Hello World,Foo;Bar"}, {"mcDONALD", "Mcdonald"},
      {"a-b.c", "A-b.c"}, {"", ""}, {" x", " X"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, CapitalizeWords(c.text)) << c.text;
}

TEST(WordCount, SeparatorRuns) {
  // Blanks at the end add no word, but a closing semicolon does: "a;" counts as 2.
  const struct { const char* text; int expected; } kCases[] = {
      {"", 0}, {"   ", 0}, {"a", 1}, {"a b", 2}, {"a ; b", 2}, {"a;", 2}, {"  a  b  ", 2},
      {"a;;b", 2}, {"AREA1 1:2/3 ;comment", 3},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, WordCount(c.text)) << '"' << c.text << '"';
}

TEST(ExtractWord, WordsAndComments) {
  // Words are numbered from 1. Number 0 and numbers past the last word give empty text, not an
  // error.
  const struct { const char* text; int n; const char* expected; } kCases[] = {
      {"AREA1 1:2/3 ;comment", 1, "AREA1"},
      {"AREA1 1:2/3 ;comment", 2, "1:2/3"},
      {"AREA1 1:2/3 ;comment", 3, ";comment"},  // ";" after a blank starts a word
      {"AREA1 1:2/3 ;comment", 4, ""},
      {"a;b", 1, "a"},
      {"a;b", 2, "b"},
      {"a b", 3, ""},
      {"  a   b", 2, "b"},
      {"a ;", 2, ";"},
      {"a", 0, ""},
      {"", 1, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ExtractWord(c.text, c.n)) << '"' << c.text << "\" word " << c.n;
  }
}

TEST(TextHelpers, BoolTextAndCutText) {
  EXPECT_EQ("True", BoolText(true));
  EXPECT_EQ("False", BoolText(false));
  EXPECT_EQ("abc", CutText("abcdef", 3));
  EXPECT_EQ("ab", CutText("ab", 3));
  EXPECT_EQ("", CutText("ab", 0));
}
