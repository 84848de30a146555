/*
 * Matches a file name against a DOS wildcard by splitting both at their last dot and comparing
 * base with base and extension with extension.
 */
#include <cctype>
#include <string>

#include "platform/FileSystem.h"

namespace {

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// Glob match of one name part: "*" any run, "?" one character, or nothing
// once the part has run out (DOS pads short names with blanks that "?" takes).
bool MatchPart(const std::string& text, std::size_t t, const std::string& pattern, std::size_t p) {
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*') {
      // Tries every length for the star, shortest first, so what follows it still counts: "A*C"
      // takes "ABC" but not "ABD".
      for (std::size_t k = t; k <= text.size(); ++k) {
        if (MatchPart(text, k, pattern, p + 1)) return true;
      }
      return false;
    }
    if (c == '?') {
      if (t < text.size()) ++t;
      ++p;
      continue;
    }
    if (t >= text.size() || !SameLetter(text[t], c)) return false;
    ++t;
    ++p;
  }
  return t == text.size();
}

void SplitName(const std::string& name, std::string& base, std::string& ext, bool& hasDot) {
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" is all base, while "a.b.c" splits into "a.b" and
  // "c".
  if (dot == std::string::npos || dot == 0) {
    base = name;
    ext.clear();
    hasDot = false;
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
    hasDot = true;
  }
}

}  // namespace

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  std::string nameBase, nameExt, patternBase, patternExt;
  bool nameDot = false, patternDot = false;
  SplitName(name, nameBase, nameExt, nameDot);
  SplitName(pattern, patternBase, patternExt, patternDot);
  if (!patternDot) return !nameDot && MatchPart(nameBase, 0, patternBase, 0);
  // A name without a dot has an empty extension here, so "README" matches "README.*".
  return MatchPart(nameBase, 0, patternBase, 0) && MatchPart(nameExt, 0, patternExt, 0);
}
