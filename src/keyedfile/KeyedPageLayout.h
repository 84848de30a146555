#ifndef VARNO_KEYEDFILE_KEYEDPAGELAYOUT_H_
#define VARNO_KEYEDFILE_KEYEDPAGELAYOUT_H_

// A page of the tree as it is held in the page stack: the on-disk layout of
// key length 12, little-endian.
//   OFFSET            SIZE FIELD
//      0                1  count      items in use, 0 to 50
//      1                4  leftChild  page of the keys before item 1, 0 if none
//      5 + (i-1) * 21  21  item i, i = 1 to 50
// Item:
//      0    4  value       the longint the key carries
//      4    4  rightChild  page of the keys between this item and the next, 0 if none
//      8    1  keyLength   0 to k
//      9   12  key         bytes beyond keyLength are not significant
// On disk a file with key length k holds item i at 5 + (i-1) * (k+9), with k
// key bytes; ExpandPage and CompactPage convert between the two.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFile.h"

inline constexpr std::size_t kItemsOffset = 5;
inline constexpr std::size_t kItemBytes = kMaxKeyLen + 9;
inline constexpr std::size_t kItemValueOffset = 0;
inline constexpr std::size_t kItemChildOffset = 4;
inline constexpr std::size_t kItemKeyLengthOffset = 8;
inline constexpr std::size_t kItemKeyOffset = 9;
static_assert(kItemKeyOffset + kMaxKeyLen == kItemBytes);
static_assert(kItemsOffset + kPageItems * kItemBytes == kPageImageBytes);

// A key of up to twelve bytes as two numbers, the first byte highest, with
// zeros past its length. Keys are in the tree's order (bytes unsigned, a
// proper prefix first) when their words are, and then their lengths: several
// times faster than memcmp on the walks that compare every key.
struct KeyWords {
  std::uint64_t high = 0;  // bytes 0-7
  std::uint32_t low = 0;   // bytes 8-11

  friend bool operator==(const KeyWords&, const KeyWords&) = default;
  friend bool operator<(const KeyWords& a, const KeyWords& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
};

// Reads twelve bytes at `key`, whatever `length` (at most 12) is.
inline KeyWords KeyWordsOf(const std::uint8_t* key, std::size_t length) {
  static_assert(kMaxKeyLen == 12);
  KeyWords words;
  std::memcpy(&words.high, key, 8);
  std::memcpy(&words.low, key + 8, 4);
  if constexpr (std::endian::native == std::endian::little) {
    words.high = __builtin_bswap64(words.high);
    words.low = __builtin_bswap32(words.low);
  }
  if (length < 8) words.high &= length == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * length);
  if (length < 12) words.low &= length <= 8 ? 0 : ~std::uint32_t{0} << (32 - 8 * (length - 8));
  return words;
}

// One item outside the page stack (an item carried up by a split).
struct PageItem {
  std::int32_t value = 0;
  std::int32_t rightChild = 0;
  std::uint8_t keyLength = 0;
  std::array<std::uint8_t, kMaxKeyLen> key{};
};

inline int PageCount(const PageBuffer& b) { return b.image[0]; }
inline void SetPageCount(PageBuffer& b, int count) { b.image[0] = static_cast<std::uint8_t>(count); }
inline std::int32_t LeftChild(const PageBuffer& b) { return GetInt32Le(b.image.data() + 1); }
inline void SetLeftChild(PageBuffer& b, std::int32_t page) { PutInt32Le(b.image.data() + 1, page); }

inline std::uint8_t* ItemBytes(PageBuffer& b, int i) {
  return b.image.data() + kItemsOffset + static_cast<std::size_t>(i - 1) * kItemBytes;
}
inline const std::uint8_t* ItemBytes(const PageBuffer& b, int i) {
  return b.image.data() + kItemsOffset + static_cast<std::size_t>(i - 1) * kItemBytes;
}
inline std::int32_t ItemValue(const PageBuffer& b, int i) {
  return GetInt32Le(ItemBytes(b, i) + kItemValueOffset);
}
inline std::int32_t ItemRightChild(const PageBuffer& b, int i) {
  return GetInt32Le(ItemBytes(b, i) + kItemChildOffset);
}
inline void SetItemRightChild(PageBuffer& b, int i, std::int32_t page) {
  PutInt32Le(ItemBytes(b, i) + kItemChildOffset, page);
}
inline std::size_t ItemKeyLength(const PageBuffer& b, int i) {
  return ItemBytes(b, i)[kItemKeyLengthOffset];
}
inline const std::uint8_t* ItemKey(const PageBuffer& b, int i) {
  return ItemBytes(b, i) + kItemKeyOffset;
}
// The page of the keys between item i and item i + 1 (leftChild for i = 0).
inline std::int32_t ChildBefore(const PageBuffer& b, int i) {
  return i == 0 ? LeftChild(b) : ItemRightChild(b, i);
}

inline PageItem ReadItem(const PageBuffer& b, int i) {
  const std::uint8_t* p = ItemBytes(b, i);
  PageItem item;
  item.value = GetInt32Le(p + kItemValueOffset);
  item.rightChild = GetInt32Le(p + kItemChildOffset);
  item.keyLength = p[kItemKeyLengthOffset];
  std::memcpy(item.key.data(), p + kItemKeyOffset, kMaxKeyLen);
  return item;
}
inline void WriteItem(PageBuffer& b, int i, const PageItem& item) {
  std::uint8_t* p = ItemBytes(b, i);
  PutInt32Le(p + kItemValueOffset, item.value);
  PutInt32Le(p + kItemChildOffset, item.rightChild);
  p[kItemKeyLengthOffset] = item.keyLength;
  std::memcpy(p + kItemKeyOffset, item.key.data(), kMaxKeyLen);
}
// Copies `count` items from src starting at srcFirst to dst starting at
// dstFirst; the ranges may overlap within one page.
inline void MoveItems(PageBuffer& dst, int dstFirst, const PageBuffer& src, int srcFirst,
                      int count) {
  if (count <= 0) return;
  std::memmove(ItemBytes(dst, dstFirst), ItemBytes(src, srcFirst),
               static_cast<std::size_t>(count) * kItemBytes);
}

// Converts a page just read from a file with key length k in place to the
// 21-byte item layout. Key lengths above k are cut to k, so that a damaged
// item can never reach bytes outside its key.
void ExpandPage(std::array<std::uint8_t, kPageImageBytes>& image, int keyLength);
// Writes the page in the layout of key length k to `out` (RecordSizeFor(k)
// bytes).
void CompactPage(const std::array<std::uint8_t, kPageImageBytes>& image, int keyLength,
                 std::uint8_t* out);

#endif  // VARNO_KEYEDFILE_KEYEDPAGELAYOUT_H_
