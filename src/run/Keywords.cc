/*
 * Answers from two constant tables which words are known keywords, either by exact match or by
 * smallest edit distance. Nothing here changes at run time, so the returned spans, pointers and
 * views stay valid for the whole run and the calls can come in any order. FindKeyword searches
 * only the first table, while NearestKeyword measures the word against both.
 */
#include "run/Keywords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace {

using V = KeywordValue;

// Names must be upper case: FindKeyword compares them exactly, and EditDistance raises only the
// other word.
constexpr KeywordInfo kKeywords[] = {
    {"ARCCOMMAND", V::Text, true},        {"ARCHIVEPATH", V::Directory, true},
    {"ATTACHLINKS", V::Addresses, false}, {"BADMSGS", V::Directory, true},
    {"BBSPATH", V::Directory, true},      {"C", V::None, false},
    {"CHILDLIMIT", V::Number, true},      {"DUPPATH", V::Directory, true},
    {"EE", V::None, false},               {"EF", V::None, false},
    {"EI", V::None, false},               {"EP", V::None, false},
    {"ES", V::None, false},               {"EXPRESSMAIL", V::Directory, true},
    {"FILESPATH", V::Directory, true},    {"LOGLEVEL", V::Number, true},
    {"MAILPATH", V::Directory, true},     {"MAP", V::Addresses, false},
    {"MAXARC", V::Number, true},          {"MAXPKT", V::Number, true},
    {"NE", V::None, false},               {"NETMAILBOARD", V::Number, true},
    {"NF", V::None, false},               {"NI", V::None, false},
    {"NODE", V::Addresses, false},        {"NOPATH", V::None, false},
    {"NOSEENBY", V::None, false},         {"NP", V::None, false},
    {"NS", V::None, false},               {"OMMM", V::None, false},
    {"OUTBOUNDPATH", V::Directory, true}, {"PA", V::None, false},
    {"PASSWORDFILE", V::Text, true},      {"PC", V::None, false},
    {"PF", V::None, false},               {"PH", V::None, false},
    {"PI", V::None, false},               {"PKT2PLUS", V::Addresses, false},
    {"PS", V::None, false},               {"PU", V::None, false},
    {"QB", V::None, false},               {"QUARNPATH", V::Directory, true},
    {"RETAIN", V::Text, false},           {"ROUTE", V::Route, false},
    {"S", V::None, false},                {"SYSOP", V::Text, true},
    {"UNARCCOMMAND", V::Text, true},      {"UNARCPATH", V::Directory, true},
};

constexpr std::string_view kPrefixes[] = {"FA", "FC", "FL", "QS", "T"};

// Counts the insertions, deletions and substitutions that turn `a` into `b`, keeping a single row
// of the usual table. Row i holds the cost of turning the first i characters of `a` into each
// prefix of `b`, so row 0 is 0, 1, 2 and so on. "mapp" against "MAP" gives 1, "NDOE" against
// "NODE" gives 2.
int EditDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The upper-left cell, saved because the row is overwritten in place.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) == b[j - 1];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::span<const KeywordInfo> ControlKeywords() { return kKeywords; }

std::span<const std::string_view> PrefixKeywords() { return kPrefixes; }

// A prefix keyword such as "FA" or "T" is not found here and gives nullptr.
const KeywordInfo* FindKeyword(std::string_view name) {
  for (const KeywordInfo& keyword : kKeywords) {
    if (keyword.name == name) return &keyword;
  }
  return nullptr;
}

std::string_view NearestKeyword(std::string_view word, int* distance) {
  std::string_view best;
  int bestDistance = 1 << 30;
  auto consider = [&](std::string_view name) {
    const int d = EditDistance(word, name);
    // The strict test lets the earlier name win a tie, control keywords before prefixes. An empty
    // word is thus nearest to "C", at distance 1.
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  };
  for (const KeywordInfo& keyword : kKeywords) consider(keyword.name);
  for (std::string_view prefix : kPrefixes) consider(prefix);
  if (distance != nullptr) *distance = bestDistance;
  return best;
}
