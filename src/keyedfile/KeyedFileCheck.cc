/*
 * Walks the tree depth first in key order, then the free list, and returns a text for the first
 * fault found. Both passes mark records in the same `reached` set, so a free record that is also a
 * tree page is caught, and a loop of links ends at its second visit. The last key is carried from
 * page to page, because neighbours in key order can lie in different pages. The final count finds
 * records that neither pass met.
 */
#include "keyedfile/KeyedFileCheck.h"

#include <array>
#include <cstring>
#include <vector>

#include "foundation/LittleEndian.h"
#include "keyedfile/KeyedFileRecords.h"
#include "keyedfile/KeyedPageLayout.h"

namespace {

struct TreeWalk {
  KeyedFile& file;
  const CheckedItem& onItem;
  std::vector<bool> reached;
  std::vector<std::vector<std::uint8_t>> records;  // one per depth
  std::int64_t pages = 0;
  std::array<std::uint8_t, kMaxKeyLen> lastKey{};
  KeyWords lastWords;
  std::size_t lastLength = 0;
  std::int32_t lastValue = 0;
  bool anyKey = false;
  std::string fault;

  std::string Where(std::int32_t page) { return " (page " + std::to_string(page) + ")"; }

  bool Reach(std::int32_t page, const char* what) {
    // Record 0 is the header, so a link to it is as wrong as one past the end. This test must come
    // before `reached` is indexed.
    if (page < 1 || page >= file.fileLength) {
      fault = std::string(what) + " " + std::to_string(page) + " outside the file";
      return false;
    }
    if (reached[static_cast<std::size_t>(page)]) {
      fault = std::string(what) + " " + std::to_string(page) + " reached twice";
      return false;
    }
    reached[static_cast<std::size_t>(page)] = true;
    return true;
  }

  // Keys in order: unsigned bytes, a proper prefix first.
  bool Ascends(const std::uint8_t* key, std::size_t length, std::int32_t value) {
    // With twelve key bytes in every item, keys compare as words.
    const bool words = file.keyLength == kMaxKeyLen;
    const KeyWords keyWords = words ? KeyWordsOf(key, length) : KeyWords{};
    if (anyKey) {
      int order = 0;
      if (words) {
        order = lastWords == keyWords ? 0 : (lastWords < keyWords ? -1 : 1);
      } else {
        const std::size_t common = std::min(length, lastLength);
        order = common == 0 ? 0 : std::memcmp(lastKey.data(), key, common);
      }
      // The shorter key comes first when the common bytes agree: "ABC" after "AB" gives -1 and
      // passes, "AB" after "ABC" gives 1 and fails.
      if (order == 0 && lastLength != length) order = lastLength < length ? -1 : 1;
      if (order == 0 && file.allowDuplicates) order = lastValue < value ? -1 : (lastValue > value ? 1 : 0);
      // An order of 0 fails too: a repeated key without duplicates, a repeated pair of key and
      // value with them.
      if (order >= 0) return false;
    }
    if (words) {
      lastWords = keyWords;
    } else {
      std::memcpy(lastKey.data(), key, length);
    }
    lastLength = length;
    lastValue = value;
    anyKey = true;
    return true;
  }

  // A file held whole is walked in tree order, one page here and the next
  // far off: the next page is fetched into the cache while this one is read.
  void Prefetch(std::int32_t page) const {
    // Runs before Walk has checked the link, so a bad number is passed over here and reported
    // there.
    if (page < 1 || page >= file.fileLength) return;
    const std::uint8_t* record = HeldRecord(file, page);
    if (record == nullptr) return;
    for (std::size_t at = 0; at < file.recordSize; at += 64) __builtin_prefetch(record + at);
  }

  bool Walk(std::int32_t page, int depth) {
    if (depth > kMaxTreeDepth) {
      fault = "tree deeper than any file can be" + Where(page);
      return false;
    }
    if (!Reach(page, "page")) return false;
    ++pages;
    const std::size_t itemBytes = static_cast<std::size_t>(file.keyLength) + 9;
    // Sized for the deepest walk up front: a reference into it must survive the recursion.
    const std::uint8_t* record = HeldRecord(file, page);
    if (record == nullptr) {
      std::vector<std::uint8_t>& copy = records[static_cast<std::size_t>(depth)];
      copy.resize(file.recordSize);
      ReadNewestRecord(file, page, copy);
      record = copy.data();
    }
    const int count = record[0];
    if (count > kPageItems) {
      fault = "more than 50 items" + Where(page);
      return false;
    }
    const std::int32_t left = GetInt32Le(record + 1);
    if (left != 0) {
      if (count > 0) Prefetch(GetInt32Le(record + 5 + 4));
      if (!Walk(left, depth + 1)) return false;
    }
    // An item's right child holds the keys that follow it, so the item is checked and handed on
    // before that subtree is walked. With 12-byte keys an item takes 21 bytes, and item 3 starts
    // at 5 + 2 * 21 = 47.
    for (int i = 1; i <= count; ++i) {
      const std::uint8_t* item = record + 5 + static_cast<std::size_t>(i - 1) * itemBytes;
      if (left != 0 && i < count) Prefetch(GetInt32Le(item + itemBytes + 4));
      const std::size_t length = item[8];
      if (length > static_cast<std::size_t>(file.keyLength)) {
        fault = "a key length above the file's" + Where(page);
        return false;
      }
      if (!Ascends(item + 9, length, GetInt32Le(item))) {
        fault = "keys out of order" + Where(page);
        return false;
      }
      const std::int32_t child = GetInt32Le(item + 4);
      // A leaf has 0 in every child link, an inner page in none. The left link decides which kind
      // this page is, and each item must agree.
      if ((child == 0) != (left == 0)) {
        fault = "a page both leaf and inner" + Where(page);
        return false;
      }
      if (onItem && !onItem(GetInt32Le(item), std::string_view(reinterpret_cast<const char*>(item + 9), length))) {
        fault = kCheckStopped;
        return false;
      }
      if (child != 0 && !Walk(child, depth + 1)) return false;
    }
    return true;
  }
};

}  // namespace

std::string CheckKeyedFile(KeyedFile& file, const CheckedItem& onItem) {
  TreeWalk walk{file, onItem, std::vector<bool>(static_cast<std::size_t>(file.fileLength), false),
                std::vector<std::vector<std::uint8_t>>(kMaxTreeDepth + 1), 0, {}, {}, 0, 0, false, {}};
  if (file.currentRoot != 0 && !walk.Walk(file.currentRoot, 1)) return walk.fault;
  std::int64_t free = 0;
  std::vector<std::uint8_t> record(file.recordSize);
  // Each free record holds the number of the next in its first four bytes, -1 at the end. Reach
  // refuses a link of 0.
  for (std::int32_t at = file.header.freeHead; at != -1; ++free) {
    if (!walk.Reach(at, "free record")) return walk.fault;
    ReadNewestRecord(file, at, record);
    at = GetInt32Le(record.data());
  }
  if (free != file.header.freeCount) {
    return "a free list of " + std::to_string(free) + " records where the header counts " +
           std::to_string(file.header.freeCount);
  }
  // The 1 is the header record: 6 pages and 3 free records need a length of 10.
  if (1 + walk.pages + free != file.fileLength) {
    return std::to_string(walk.pages) + " pages and " + std::to_string(free) + " free records in a file of " +
           std::to_string(file.fileLength) + " records";
  }
  return "";
}
