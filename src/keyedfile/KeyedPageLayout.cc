/*
 * Converts page images between the packed items of a file with key length k and the fixed 21-byte
 * items used in memory. One direction works in place after a read, the other fills a separate
 * output; at key length 12 the two layouts coincide.
 */
#include "keyedfile/KeyedPageLayout.h"

void ExpandPage(std::array<std::uint8_t, kPageImageBytes>& image, int keyLength) {
  const std::size_t fileItemBytes = static_cast<std::size_t>(keyLength) + 9;
  if (fileItemBytes != kItemBytes) {
    // The memory slots are the wider ones: moving from the last item down
    // never overwrites an item not yet moved.
    for (int i = kPageItems; i >= 1; --i) {
      std::memmove(image.data() + kItemsOffset + static_cast<std::size_t>(i - 1) * kItemBytes,
                   image.data() + kItemsOffset + static_cast<std::size_t>(i - 1) * fileItemBytes,
                   fileItemBytes);
    }
  }
  const int count = image[0] < kPageItems ? image[0] : kPageItems;
  const auto limit = static_cast<std::uint8_t>(keyLength);
  for (int i = 1; i <= count; ++i) {
    std::uint8_t& length =
        image[kItemsOffset + static_cast<std::size_t>(i - 1) * kItemBytes + kItemKeyLengthOffset];
    // Runs at key length 12 too, where nothing was moved.
    if (length > limit) length = limit;
  }
}

void CompactPage(const std::array<std::uint8_t, kPageImageBytes>& image, int keyLength,
                 std::uint8_t* out) {
  const std::size_t fileItemBytes = static_cast<std::size_t>(keyLength) + 9;
  std::memcpy(out, image.data(), kItemsOffset);
  for (int i = 1; i <= kPageItems; ++i) {
    // All 50 slots are copied, used or not. With k = 4, item 3 goes from offset 47 to offset 31.
    std::memcpy(out + kItemsOffset + static_cast<std::size_t>(i - 1) * fileItemBytes,
                image.data() + kItemsOffset + static_cast<std::size_t>(i - 1) * kItemBytes,
                fileItemBytes);
  }
}
