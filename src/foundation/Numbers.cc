#include "foundation/Numbers.h"

#include "foundation/Text.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase32Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Longest result ZeroPadded may give; a wider field would only add zeros.
constexpr int kZeroPaddedMaximum = 10;

int DecimalValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Hex digits of a "$" number; unlike the file-name tables, the control file
// may be written in either case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the trimmed text as a number; false if it is none or does not fit in
// 16 bits. Decimal must lie in -32768..32767; "$" hex is a 16-bit pattern
// ($FFFF is -1), as the configuration files of the DOS days were written.
bool ReadInteger(const std::string& text, std::int16_t& value) {
  std::string t = TrimSpaces(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  if (i == t.size()) return false;
  const long limit = hex ? 0xFFFF : (negative ? 32768 : 32767);
  long magnitude = 0;
  for (; i < t.size(); ++i) {
    int digit = hex ? HexValue(t[i]) : DecimalValue(t[i]);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > limit) return false;
  }
  long result = negative ? -magnitude : magnitude;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(result & 0xFFFF));
  return true;
}

int TableIndex(const char* table, char c) {
  for (int i = 0; table[i] != '\0'; ++i) {
    if (table[i] == c) return i;
  }
  return -1;
}

// The digit value of text[index] in the table, 0 for anything else or a
// character beyond the end of the text.
int DigitAt(const char* table, const std::string& text, std::size_t index) {
  if (index >= text.size()) return 0;
  int v = TableIndex(table, text[index]);
  return v < 0 ? 0 : v;
}

std::string Part(const std::string& text, std::size_t from, std::size_t count) {
  return from >= text.size() ? std::string() : text.substr(from, count);
}

}  // namespace

std::string IntToText(std::int16_t value) { return std::to_string(value); }

std::string LongToText(std::int32_t value) { return std::to_string(value); }

std::string ZeroPadded(std::int16_t value, int width) {
  std::string digits = std::to_string(value);
  if (width > kZeroPaddedMaximum) width = kZeroPaddedMaximum;
  // The text was right-aligned with blanks and every blank became "0", so a
  // negative number gets its zeros in front of the sign.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

std::string TwoDigits(std::uint16_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() == 1) return "0" + digits;
  return digits.substr(digits.size() - 2);
}

std::int16_t TextToInt(const std::string& text) {
  std::int16_t value = 0;
  return ReadInteger(text, value) ? value : 0;
}

bool IsNumber(const std::string& text) {
  std::int16_t value = 0;
  return ReadInteger(text, value);
}

std::string HexByte(std::uint16_t value) {
  return {kHexDigits[(value >> 4) & 0xF], kHexDigits[value & 0xF]};
}

std::string HexWord(std::uint16_t value) { return HexByte(value >> 8) + HexByte(value & 0xFF); }

std::string HexZone(std::uint16_t value) { return HexWord(value).substr(1); }

std::string HexNetNode(std::uint16_t net, std::uint16_t node) { return HexWord(net) + HexWord(node); }

std::uint8_t ParseHexByte(const std::string& text) {
  return static_cast<std::uint8_t>(16 * DigitAt(kHexDigits, text, 0) + DigitAt(kHexDigits, text, 1));
}

std::uint16_t ParseHexWord(const std::string& text) {
  return static_cast<std::uint16_t>(256 * ParseHexByte(Part(text, 0, 2)) + ParseHexByte(Part(text, 2, 2)));
}

std::uint16_t ParseHexZone(const std::string& text) { return ParseHexWord("0" + text); }

void ParseHexNetNode(const std::string& text, std::uint16_t& net, std::uint16_t& node) {
  net = ParseHexWord(Part(text, 0, 4));
  node = ParseHexWord(Part(text, 4, 4));
}

std::string Base32Of(std::uint16_t value) {
  // Three digits hold 15 bits; callers never pass more.
  return {kBase32Digits[(value >> 10) & 31], kBase32Digits[(value >> 5) & 31], kBase32Digits[value & 31]};
}

std::uint16_t ParseBase32(const std::string& text) {
  return static_cast<std::uint16_t>(1024 * DigitAt(kBase32Digits, text, 0) + 32 * DigitAt(kBase32Digits, text, 1) +
                                    DigitAt(kBase32Digits, text, 2));
}
