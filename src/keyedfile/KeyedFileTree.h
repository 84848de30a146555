#ifndef VARNO_KEYEDFILE_KEYEDFILETREE_H_
#define VARNO_KEYEDFILE_KEYEDFILETREE_H_

// What the tree operations share: the item sought and the bisection of one
// page.

#include <cstdint>
#include <cstring>
#include <string>

#include "keyedfile/KeyedPageLayout.h"

// A key with the value that orders it among equal keys (duplicates only).
struct SoughtItem {
  const std::uint8_t* key = nullptr;
  std::size_t keyLength = 0;
  std::int32_t value = 0;
};

// Cuts the caller's key to the file's key length and makes the item sought.
inline SoughtItem CutKey(const KeyedFile& file, std::string& key, std::int32_t value) {
  if (key.size() > static_cast<std::size_t>(file.keyLength)) key.resize(static_cast<std::size_t>(file.keyLength));
  return {reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), value};
}

// Below 0 if `x` comes before item i, 0 if equal, above 0 if after. Bytes
// compare unsigned, a proper prefix first; with duplicates equal keys are
// ordered by value.
inline int CompareWithItem(const KeyedFile& file, const SoughtItem& x, const PageBuffer& page, int i) {
  const std::size_t itemLength = ItemKeyLength(page, i);
  const std::size_t common = x.keyLength < itemLength ? x.keyLength : itemLength;
  const int bytes = common == 0 ? 0 : std::memcmp(x.key, ItemKey(page, i), common);
  if (bytes != 0) return bytes;
  if (x.keyLength != itemLength) return x.keyLength < itemLength ? -1 : 1;
  if (!file.allowDuplicates) return 0;
  const std::int32_t value = ItemValue(page, i);
  return x.value < value ? -1 : (x.value > value ? 1 : 0);
}

struct PageSearch {
  bool found = false;
  int at = 0;     // the item found
  int before = 0;  // 0 to count: x lies after this item (found: at - 1)
};

inline PageSearch SearchPage(const KeyedFile& file, const PageBuffer& page, const SoughtItem& x) {
  int left = 1;
  int right = PageCount(page);
  int middle = 0;
  while (left <= right) {
    middle = (left + right) / 2;
    const int order = CompareWithItem(file, x, page, middle);
    if (order <= 0) right = middle - 1;
    if (order >= 0) left = middle + 1;
  }
  return {left - right > 1, middle, right};
}

// Stops with a range check error when a descent goes deeper than any tree of
// 2^31 records can be: the file's pages form a cycle.
void CheckTreeDepth(KeyedFile& file, int depth);

#endif  // VARNO_KEYEDFILE_KEYEDFILETREE_H_
