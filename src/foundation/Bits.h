#ifndef VARNO_FOUNDATION_BITS_H_
#define VARNO_FOUNDATION_BITS_H_

#include <cstdint>

// Bits of attribute bytes and words; bit n has the value 2^n. A bit number
// outside the byte or word reads as clear and sets nothing.
bool TestByteBit(std::uint16_t value, int bit);  // low byte only
bool TestWordBit(std::uint16_t value, int bit);
std::uint8_t SetByteBit(std::uint8_t value, int bit, bool on);
std::uint16_t SetWordBit(std::uint16_t value, int bit, bool on);

#endif  // VARNO_FOUNDATION_BITS_H_
