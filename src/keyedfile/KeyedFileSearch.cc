/*
 * Finds keys and walks the tree in order. The position is file.path[1..depth], one page and item
 * index per level from the root down, with depth 0 meaning before the first item. SeekPosition
 * sets the path, and Step moves it on to the next item, so a search that just misses followed by
 * one Step yields the next greater item. The path holds page numbers, not buffers, so pages may
 * leave the pool between calls.
 */
#include <limits>

#include "keyedfile/KeyedPageStack.h"
#include "keyedfile/KeyedFileRecords.h"
#include "keyedfile/KeyedFileTree.h"

// Stops endless descent in a damaged file whose pages point back to each other, and is called
// before the path entry of that depth is written.
void CheckTreeDepth(KeyedFile& file, int depth) {
  if (depth > kMaxTreeDepth) FailKeyedFile(*file.engine, kRangeCheckError);
}

namespace {

// Searches for the item; on success value is its value and the position is
// the item, otherwise the position is the greatest item before it (none if
// it comes first).
bool SeekPosition(KeyedFile& file, const SoughtItem& x, std::int32_t& value) {
  bool found = false;
  file.depth = 0;
  std::int32_t page = file.currentRoot;
  while (page != 0 && !found) {
    CheckTreeDepth(file, ++file.depth);
    const PageBuffer& buffer = FetchPage(file, page);
    const PageSearch search = SearchPage(file, buffer, x);
    int index = search.before;
    if (search.found) {
      value = ItemValue(buffer, search.at);
      index = search.at;
      found = true;
    }
    file.path[static_cast<std::size_t>(file.depth)] = {page, index};
    page = ChildBefore(buffer, index);
  }
  // An index of 0 means that nothing in the page precedes the item, so the position climbs. With
  // item 3 of page 2 above index 0 of page 7, it becomes item 3 of page 2.
  if (!found && file.depth > 0) {
    while (file.depth > 1 && file.path[static_cast<std::size_t>(file.depth)].index == 0) --file.depth;
    if (file.path[static_cast<std::size_t>(file.depth)].index == 0) file.depth = 0;
  }
  return found;
}

bool Step(KeyedFile& file, std::int32_t& value, std::string& key) {
  std::int32_t page = file.currentRoot;
  if (file.depth > 0) {
    const PathEntry& here = file.path[static_cast<std::size_t>(file.depth)];
    // The next item in order is the leftmost one in the subtree right of the present item, if
    // there is such a subtree.
    page = ChildBefore(FetchPage(file, here.page), here.index);
  }
  while (page != 0) {
    CheckTreeDepth(file, ++file.depth);
    file.path[static_cast<std::size_t>(file.depth)] = {page, 0};
    page = LeftChild(FetchPage(file, page));
  }
  if (file.depth == 0) return false;
  const PageBuffer* buffer = &FetchPage(file, file.path[static_cast<std::size_t>(file.depth)].page);
  // A used-up page is left for its parent, whose index counts the items already passed. After item
  // 25 of a 25-item leaf under index 0, the parent's item 1 is next.
  while (file.depth > 1 && file.path[static_cast<std::size_t>(file.depth)].index == PageCount(*buffer)) {
    --file.depth;
    buffer = &FetchPage(file, file.path[static_cast<std::size_t>(file.depth)].page);
  }
  PathEntry& here = file.path[static_cast<std::size_t>(file.depth)];
  if (here.index >= PageCount(*buffer)) {
    // At the end, value and key are left alone, and a further step would start again from the
    // first item.
    file.depth = 0;
    return false;
  }
  ++here.index;
  value = ItemValue(*buffer, here.index);
  key.assign(reinterpret_cast<const char*>(ItemKey(*buffer, here.index)), ItemKeyLength(*buffer, here.index));
  return true;
}

}  // namespace

void ResetPosition(KeyedFile& file) { file.depth = 0; }

bool StepNext(KeyedFile& file, std::int32_t& value, std::string& key) {
  KeyedFileEngine& engine = *file.engine;
  engine.ok = GuardKeyedFile(file, [&] { return Step(file, value, key); });
  return engine.ok;
}

bool LookupKey(KeyedFile& file, std::int32_t& value, std::string& key) {
  KeyedFileEngine& engine = *file.engine;
  engine.ok = GuardKeyedFile(file, [&] {
    // Among equal keys the smallest value comes first; searching for it
    // lands before all of them, whatever their values.
    const std::int32_t lowest = file.allowDuplicates ? std::numeric_limits<std::int32_t>::min() : 0;
    const SoughtItem x = CutKey(file, key, lowest);
    if (SeekPosition(file, x, value)) return true;
    if (!file.allowDuplicates) return false;
    const std::string sought = key;
    // Step gets its own variables, so that a different key found there does not overwrite the
    // caller's key and value.
    std::int32_t foundValue = 0;
    std::string foundKey;
    // For a key stored with values 5 and 9, the search lands before both and this step finds 5.
    if (!Step(file, foundValue, foundKey) || foundKey != sought) return false;
    value = foundValue;
    return true;
  });
  return engine.ok;
}

// Without an exact match, the next greater item is returned in both value and key; false means
// that there is none.
bool SeekKey(KeyedFile& file, std::int32_t& value, std::string& key) {
  KeyedFileEngine& engine = *file.engine;
  engine.ok = GuardKeyedFile(file, [&] {
    const std::int32_t lowest = file.allowDuplicates ? std::numeric_limits<std::int32_t>::min() : 0;
    const SoughtItem x = CutKey(file, key, lowest);
    if (SeekPosition(file, x, value)) return true;
    return Step(file, value, key);
  });
  return engine.ok;
}
