#ifndef VARNO_FOUNDATION_NUMBERS_H_
#define VARNO_FOUNDATION_NUMBERS_H_

#include <cstdint>
#include <string>

// Conversions between integers and decimal, hexadecimal and base-32 text.
// None of them fails: bad input gives the fallback stated.

std::string IntToText(std::int16_t value);     // decimal, no blanks or leading zeros
std::string LongToText(std::int32_t value);    // decimal, as above
// Decimal right-aligned in `width` (at most 10) with blanks turned to "0";
// never cut.
std::string ZeroPadded(std::int16_t value, int width);
// Exactly two characters: the last two digits of value taken as 0..65535.
std::string TwoDigits(std::uint16_t value);
// The value of an optionally signed decimal or "$"-hexadecimal text after
// trimming blanks, as a signed 16-bit number; 0 when the text is no number.
// Decimal must lie in -32768..32767; "$" takes up to FFFF as a 16-bit
// pattern ($FFFF is -1), in either case. Anything beyond is no number.
std::int16_t TextToInt(const std::string& text);
// True if the trimmed text is a valid integer in the form TextToInt reads.
bool IsNumber(const std::string& text);

std::string HexByte(std::uint16_t value);   // two digits of the low byte
std::string HexWord(std::uint16_t value);   // four digits, high byte first
std::string HexZone(std::uint16_t value);   // last three digits of HexWord
std::string HexNetNode(std::uint16_t net, std::uint16_t node);  // eight digits
// Only upper-case hex digits count; any other character contributes 0.
std::uint8_t ParseHexByte(const std::string& text);
std::uint16_t ParseHexWord(const std::string& text);
std::uint16_t ParseHexZone(const std::string& text);
void ParseHexNetNode(const std::string& text, std::uint16_t& net, std::uint16_t& node);
std::string Base32Of(std::uint16_t value);  // three base-32 digits of the low 15 bits
std::uint16_t ParseBase32(const std::string& text);

#endif  // VARNO_FOUNDATION_NUMBERS_H_
