/*
 * Byte-wise helpers that trim, change case, split into words and cut text. Case changes touch only
 * ASCII letters, whatever the locale, so other bytes, including those above 127, pass through
 * unchanged. The string form of CapitalizeWords runs the in-place form on a copy, while WordCount
 * and ExtractWord share one separator test but scan separately.
 */
#include "foundation/Text.h"

namespace {

bool IsWordSeparator(char c) { return c == ' ' || c == ';'; }

bool IsCapitalTrigger(char c) { return c == ' ' || c == ',' || c == ';'; }

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string TrimSpaces(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  // A text of blanks alone must leave here, because npos is no usable start for substr.
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string UpperText(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = UpperChar(c);
  return result;
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string CapitalizeWords(const std::string& text) {
  std::string result = text;
  CapitalizeWords(std::span(reinterpret_cast<std::uint8_t*>(result.data()), result.size()));
  return result;
}

void CapitalizeWords(std::span<std::uint8_t> text) {
  char previous = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = static_cast<char>(text[i]);
    // Each byte depends only on its position and its predecessor, so "jOHN smith" becomes "John
    // Smith" in one pass.
    bool capital = i == 0 || IsCapitalTrigger(previous);
    text[i] = static_cast<std::uint8_t>(capital ? UpperChar(c) : LowerChar(c));
    previous = c;
  }
}

int WordCount(const std::string& text) {
  std::string t = TrimSpaces(text);
  if (t.empty()) return 0;
  int count = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool previousSeparates = i > 0 && IsWordSeparator(t[i - 1]);
    // Only the first separator of a run counts: in "a; b" the semicolon adds one and the blank
    // after it none, giving 2.
    if (IsWordSeparator(t[i]) && !previousSeparates) ++count;
  }
  return count;
}

std::string ExtractWord(const std::string& text, int n) {
  if (n < 1) return {};
  bool betweenWords = true;
  int counter = 0;
  std::size_t start = 0;
  std::size_t end = text.size();  // the text's end unless a separator ends the word
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (betweenWords) {
      // Only a blank is skipped here: a ";" after a blank opens a comment word.
      if (c != ' ') {
        betweenWords = false;
        // With n = 2, "ab ;x" starts the word at index 3 and returns ";x", as no separator follows
        // to move end.
        if (++counter == n) start = i;
      }
    } else if (IsWordSeparator(c)) {
      betweenWords = true;
      if (counter == n) {
        end = i;
        break;
      }
    }
  }
  if (counter < n) return {};
  return text.substr(start, end - start);
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

std::string CutText(const std::string& text, std::size_t maximum) {
  return text.size() <= maximum ? text : text.substr(0, maximum);
}
