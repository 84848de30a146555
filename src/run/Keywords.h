#ifndef VARNO_RUN_KEYWORDS_H_
#define VARNO_RUN_KEYWORDS_H_

#include <span>
#include <string>
#include <string_view>

// Every keyword of the control file and the command line, as the check and
// the "nearest keyword" hints know them.
enum class KeywordValue {
  None,       // a switch
  Directory,  // one directory
  Number,     // one whole number
  Text,       // the rest of the line
  Addresses,  // one or more addresses
  Route,      // a via-link address and patterns
};

struct KeywordInfo {
  std::string_view name;
  KeywordValue value;
  bool singleValue;  // a second line replaces the first
};

std::span<const KeywordInfo> ControlKeywords();

// Keywords written as one word with their value (FAfile, QS3, T or Tfile).
std::span<const std::string_view> PrefixKeywords();

// The entry of `name` (upper case), or nullptr.
const KeywordInfo* FindKeyword(std::string_view name);

// The known keyword closest to `word` in edit distance (case-blind), and
// that distance.
std::string_view NearestKeyword(std::string_view word, int* distance = nullptr);

#endif  // VARNO_RUN_KEYWORDS_H_
