/*
 * Reads a keyed file whole into memory and checks its tree in one walk in key order.
 * CheckKeyedTree tests the length and the header in record 0, lets Walk descend from the root, and
 * then follows the free list. Both mark records in one `seen` table, so a record used twice is
 * found whichever way it is reached. Counts, items and the first fault gather in the report they
 * share; FillFault works afterwards on the page counts left there.
 */
#include "support/KeyedTreeCheck.h"

#include <set>

#include "foundation/LittleEndian.h"

namespace {

// Holds references to the caller's buffer and report, so both must outlive it. leafDepth is -1
// until the first leaf is met, and each later leaf is held against it.
struct Walk {
  const std::vector<std::uint8_t>& bytes;
  std::size_t recordSize;
  std::size_t itemSize;
  bool allowDuplicates;
  bool keepItems;
  KeyedTreeReport& report;
  std::vector<bool> seen;
  int leafDepth = -1;

  const std::uint8_t* Record(std::int64_t n) const { return bytes.data() + n * static_cast<std::int64_t>(recordSize); }

  // Keeps the first reason only and returns false, so that a check can fail and leave in one
  // statement.
  bool Fail(const std::string& why) {
    if (report.fault.empty()) report.fault = why;
    return false;
  }

  // Record 0 is the header, so page and free record numbers run from 1 to records - 1. The mark is
  // set before the caller descends, which ends a walk through a cycle at the second arrival.
  bool Claim(std::int64_t n, const char* what) {
    if (n < 1 || n >= report.records) return Fail(std::string(what) + " " + std::to_string(n) + " outside the file");
    if (seen[static_cast<std::size_t>(n)]) return Fail(std::string(what) + " " + std::to_string(n) + " reached twice");
    seen[static_cast<std::size_t>(n)] = true;
    return true;
  }

  // Goes down the left child first, then takes each item followed by its own child, so items
  // arrive in ascending order across pages and one comparison with the last item is enough.
  bool Visit(std::int32_t page, int depth, bool isRoot) {
    if (depth > 64) return Fail("tree deeper than 64 levels");
    if (!Claim(page, "page")) return false;
    ++report.pages;
    const std::uint8_t* p = Record(page);
    const int count = p[0];
    const int least = isRoot ? 1 : 25;
    if (count < least || count > 50) {
      return Fail("page " + std::to_string(page) + " holds " + std::to_string(count) + " items");
    }
    // A page is entered before its children are visited, which keeps each level's counts in
    // left-to-right order.
    if (report.pageItems.size() < static_cast<std::size_t>(depth)) report.pageItems.resize(static_cast<std::size_t>(depth));
    report.pageItems[static_cast<std::size_t>(depth - 1)].push_back(count);
    const std::int32_t left = GetInt32Le(p + 1);
    const bool leaf = left == 0;
    if (leaf) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) return Fail("leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth));
    } else if (!Visit(left, depth + 1, false)) {
      return false;
    }
    for (int i = 1; i <= count; ++i) {
      // An item is value (4 bytes), child (4), key length (1) and key. With 10-byte keys itemSize
      // is 19, so the second item starts at 5 + 19 = 24 and a record takes 5 + 50 * 19 = 955
      // bytes.
      const std::uint8_t* item = p + 5 + static_cast<std::size_t>(i - 1) * itemSize;
      const std::int32_t value = GetInt32Le(item);
      const std::int32_t child = GetInt32Le(item + 4);
      const std::size_t length = item[8];
      // itemSize - 9 is the key's room; checked before the key is copied, so the copy stays inside
      // the item.
      if (length > itemSize - 9) return Fail("key length " + std::to_string(length) + " in page " + std::to_string(page));
      std::pair<std::string, std::int32_t> entry(std::string(reinterpret_cast<const char*>(item + 9), length), value);
      if (!report.items.empty()) {
        const auto& last = report.items.back();
        // With duplicates ("A", 3) may be followed by ("A", 5) but not by ("A", 3) again; without
        // them a second "A" fails.
        const bool ascends = allowDuplicates ? last < entry : last.first < entry.first;
        if (!ascends) return Fail("keys out of order in page " + std::to_string(page));
      }
      if (!keepItems) report.items.clear();
      report.items.push_back(std::move(entry));
      ++report.itemCount;
      if ((child == 0) != leaf) return Fail("page " + std::to_string(page) + " mixes leaf and inner items");
      if (!leaf && !Visit(child, depth + 1, false)) return false;
    }
    return true;
  }
};

}  // namespace

KeyedTreeReport CheckKeyedTree(FileSystem& files, const std::string& path, int keyLength,
                               bool allowDuplicates, bool keepItems) {
  KeyedTreeReport report;
  std::vector<std::uint8_t> bytes;
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) {
    report.fault = "cannot open " + path;
    return report;
  }
  std::int64_t size = 0;
  files.FileSize(handle, size);
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  if (got != bytes.size()) {
    report.fault = "short read";
    return report;
  }

  const std::size_t itemSize = static_cast<std::size_t>(keyLength) + 9;
  const std::size_t recordSize = 5 + 50 * itemSize;
  if (bytes.size() < recordSize || bytes.size() % recordSize != 0) {
    report.fault = "file of " + std::to_string(bytes.size()) + " bytes for records of " + std::to_string(recordSize);
    return report;
  }
  report.records = static_cast<std::int64_t>(bytes.size() / recordSize);
  const std::int32_t freeHead = GetInt32Le(bytes.data());
  const std::int32_t freeCount = GetInt32Le(bytes.data() + 4);
  const std::int32_t root = GetInt32Le(bytes.data() + 8);
  if (GetUInt16Le(bytes.data() + 12) != recordSize) {
    report.fault = "header record size " + std::to_string(GetUInt16Le(bytes.data() + 12));
    return report;
  }

  Walk walk{bytes, recordSize, itemSize, allowDuplicates, keepItems, report,
            std::vector<bool>(static_cast<std::size_t>(report.records), false)};
  if (root != 0 && !walk.Visit(root, 1, true)) return report;
  report.height = walk.leafDepth < 0 ? 0 : walk.leafDepth;

  // Each free record starts with the number of the next and -1 ends the list. Claim runs before
  // that link is read, so a number outside the file, a tree page or a loop stops here.
  for (std::int32_t n = freeHead; n != -1; n = GetInt32Le(walk.Record(n))) {
    if (!walk.Claim(n, "free record")) return report;
    ++report.freeRecords;
  }
  if (report.freeRecords != freeCount) {
    walk.Fail("free list of " + std::to_string(report.freeRecords) + " records, header says " + std::to_string(freeCount));
  } else if (report.records != 1 + report.pages + report.freeRecords) {
    walk.Fail(std::to_string(report.records) + " records for " + std::to_string(report.pages) + " pages and " +
              std::to_string(report.freeRecords) + " free");
  }
  return report;
}

// Index 0 is the root's level and is skipped. Of 5 pages the first 3 are compared; a level of one
// or two pages always passes.
std::string FillFault(const KeyedTreeReport& report, int perPage) {
  for (std::size_t level = 1; level < report.pageItems.size(); ++level) {
    const std::vector<int>& pages = report.pageItems[level];
    for (std::size_t i = 0; i + 2 < pages.size(); ++i) {
      if (pages[i] != perPage) {
        return "page " + std::to_string(i + 1) + " of " + std::to_string(pages.size()) + " at depth " +
               std::to_string(level + 1) + " holds " + std::to_string(pages[i]) + " items";
      }
    }
  }
  return "";
}
