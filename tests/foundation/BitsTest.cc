#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/Bits.h"

namespace {

TEST(Bits, TestAndSetEveryBit) {
  EXPECT_TRUE(TestWordBit(256, 8));
  EXPECT_FALSE(TestByteBit(256, 0));
  EXPECT_FALSE(TestByteBit(256, 8));  // only the low byte is tested
  EXPECT_EQ(32768, SetWordBit(0, 15, true));
  for (int bit = 0; bit < 16; ++bit) {
    auto mask = static_cast<std::uint16_t>(1u << bit);
    EXPECT_EQ(mask, SetWordBit(0, bit, true)) << bit;
    EXPECT_EQ(0xFFFF ^ mask, SetWordBit(0xFFFF, bit, false)) << bit;
    EXPECT_TRUE(TestWordBit(mask, bit)) << bit;
    EXPECT_FALSE(TestWordBit(0xFFFF ^ mask, bit)) << bit;
    if (bit < 8) {
      EXPECT_EQ(mask, SetByteBit(0, bit, true)) << bit;
      EXPECT_EQ(0xFF ^ mask, SetByteBit(0xFF, bit, false)) << bit;
      EXPECT_TRUE(TestByteBit(mask, bit)) << bit;
    }
  }
  EXPECT_EQ(0x12, SetByteBit(0x12, 8, true));  // out of range changes nothing
  EXPECT_FALSE(TestWordBit(0xFFFF, 16));
}

}  // namespace
