#ifndef VARNO_FOUNDATION_TEXT_H_
#define VARNO_FOUNDATION_TEXT_H_

#include <cstdint>
#include <span>
#include <string>

// Text routines for configuration lines. Texts are byte strings; positions
// count from 1 where the routines speak of positions.

std::string TrimSpaces(const std::string& text);  // blanks (32 only) at both ends
std::string UpperText(const std::string& text);   // a-z to A-Z
char LowerChar(char c);                           // A-Z to a-z
// Upper case after a blank, "," or ";" and at the start; lower case elsewhere.
std::string CapitalizeWords(const std::string& text);
// The same in place, for fixed fields on the hot path.
void CapitalizeWords(std::span<std::uint8_t> text);
// Words separated by blanks and ";" (see WordCount and ExtractWord rules).
int WordCount(const std::string& text);
// The n-th word (from 1), empty if there is none.
std::string ExtractWord(const std::string& text, int n);
std::string BoolText(bool value);  // "True" or "False"
// Cuts a text to at most `maximum` bytes.
std::string CutText(const std::string& text, std::size_t maximum);

#endif  // VARNO_FOUNDATION_TEXT_H_
