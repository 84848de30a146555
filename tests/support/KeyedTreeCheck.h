#ifndef VARNO_TESTS_SUPPORT_KEYEDTREECHECK_H_
#define VARNO_TESTS_SUPPORT_KEYEDTREECHECK_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

// What a keyed file holds on disk, decoded independently of the engine.
struct KeyedTreeReport {
  std::string fault;  // empty if every invariant holds
  std::vector<std::pair<std::string, std::int32_t>> items;  // in tree order, if kept
  std::int64_t itemCount = 0;
  int height = 0;
  std::int64_t pages = 0;
  std::int64_t freeRecords = 0;
  std::int64_t records = 0;
  // [depth - 1]: the item count of each page of that level, left to right.
  std::vector<std::vector<int>> pageItems;
};

// Reads the file through `files` and checks: record size and length; every
// page but the root holds 25 to 50 items, the root 1 to 50; all leaves at one
// depth; keys (with duplicates: key, then value) ascend across the whole
// tree; every page is reached once; the free list has freeCount records,
// none of them a page; records = 1 + pages + free records. Checkpoint the
// file first: pages in the page stack or the journal are not seen. Without `keepItems`
// only the last item is kept (for files of millions of keys).
KeyedTreeReport CheckKeyedTree(FileSystem& files, const std::string& path, int keyLength,
                               bool allowDuplicates, bool keepItems = true);

// Empty if every page below the root holds `perPage` items, except the last
// two of each level (a bottom-up build's tail); else the first page that
// does not.
std::string FillFault(const KeyedTreeReport& report, int perPage);

#endif  // VARNO_TESTS_SUPPORT_KEYEDTREECHECK_H_
