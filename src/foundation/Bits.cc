/*
 * Tests and changes single bits by shift and mask, checking the bit number first because a
 * negative or oversized shift is undefined.
 */
#include "foundation/Bits.h"

bool TestByteBit(std::uint16_t value, int bit) { return bit >= 0 && bit <= 7 && ((value >> bit) & 1) != 0; }

bool TestWordBit(std::uint16_t value, int bit) { return bit >= 0 && bit <= 15 && ((value >> bit) & 1) != 0; }

std::uint8_t SetByteBit(std::uint8_t value, int bit, bool on) {
  if (bit < 0 || bit > 7) return value;
  auto mask = static_cast<std::uint8_t>(1u << bit);
  // For value 5 and bit 2, on keeps 5 and off gives 1.
  return static_cast<std::uint8_t>(on ? value | mask : value & ~mask);
}

std::uint16_t SetWordBit(std::uint16_t value, int bit, bool on) {
  if (bit < 0 || bit > 15) return value;
  auto mask = static_cast<std::uint16_t>(1u << bit);
  return static_cast<std::uint16_t>(on ? value | mask : value & ~mask);
}
