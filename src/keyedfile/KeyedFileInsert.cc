/*
 * Inserts a key by descending to the leaf where it belongs and placing it on the way back up. A
 * level that splits hands one item to its parent through `up` and `carry`; a level with room takes
 * the item in and ends the carrying. An item still carried above the root gets a new root in
 * InsertKey.
 */
#include "keyedfile/KeyedPageStack.h"
#include "keyedfile/KeyedFileRecords.h"
#include "keyedfile/KeyedFileTree.h"

namespace {

struct Insertion {
  SoughtItem x;
  bool inserted = true;  // false: an equal item is present
  bool carry = false;    // `up` is to be placed in the parent
  PageItem up;
};

// Places `up` after item `after` of page `page`, splitting a full page; the
// middle item of a split is carried up in its place.
void PlaceItem(KeyedFile& file, std::int32_t page, int after, Insertion& insertion) {
  PageBuffer& a = FetchPage(file, page);
  MarkDirty(a);
  const int count = PageCount(a);
  if (count < kPageItems) {
    MoveItems(a, after + 2, a, after + 1, count - after);
    WriteItem(a, after + 1, insertion.up);
    SetPageCount(a, count + 1);
    insertion.carry = false;
    return;
  }
  PageBuffer& b = NewPage(file);  // a is the most recent buffer: NewPage takes another
  MarkDirty(b);
  constexpr int kHalf = kMinPageItems;
  PageItem middle;
  // The 50 old items and the new one become 25, a middle and 25. With after = 10, old item 25 goes
  // up, 11 to 24 move one place right and the new item becomes 11.
  if (after <= kHalf) {
    if (after == kHalf) {
      middle = insertion.up;
    } else {
      middle = ReadItem(a, kHalf);
      MoveItems(a, after + 2, a, after + 1, kHalf - 1 - after);
      WriteItem(a, after + 1, insertion.up);
    }
    MoveItems(b, 1, a, kHalf + 1, kHalf);
  } else {
    // With after = 30, r is 5: old item 26 goes up, 27 to 30 become 1 to 4, the new item is 5, and
    // 31 to 50 follow.
    const int r = after - kHalf;
    middle = ReadItem(a, kHalf + 1);
    MoveItems(b, 1, a, kHalf + 2, r - 1);
    WriteItem(b, r, insertion.up);
    MoveItems(b, r + 1, a, r + kHalf + 1, kHalf - r);
  }
  SetPageCount(a, kHalf);
  SetPageCount(b, kHalf);
  // The subtree right of the middle item lies before b's first item. Its link must be taken over
  // before the next line replaces it.
  SetLeftChild(b, middle.rightChild);
  middle.rightChild = b.page;
  insertion.up = middle;
}

void Insert(KeyedFile& file, std::int32_t page, int depth, Insertion& insertion) {
  if (page == 0) {
    insertion.carry = true;
    insertion.up = PageItem{};
    insertion.up.value = insertion.x.value;
    insertion.up.keyLength = static_cast<std::uint8_t>(insertion.x.keyLength);
    std::memcpy(insertion.up.key.data(), insertion.x.key, insertion.x.keyLength);
    return;
  }
  CheckTreeDepth(file, depth);
  const PageBuffer& buffer = FetchPage(file, page);
  const PageSearch search = SearchPage(file, buffer, insertion.x);
  if (search.found) {
    insertion.inserted = false;
    insertion.carry = false;
    return;
  }
  Insert(file, ChildBefore(buffer, search.before), depth + 1, insertion);
  if (insertion.carry) PlaceItem(file, page, search.before, insertion);
}

}  // namespace

bool InsertKey(KeyedFile& file, std::int32_t& value, std::string& key) {
  KeyedFileEngine& engine = *file.engine;
  engine.ok = GuardKeyedFile(file, [&] {
    Insertion insertion;
    insertion.x = CutKey(file, key, value);
    Insert(file, file.currentRoot, 1, insertion);
    // Covers the empty tree as well: a root of 0 makes Insert carry the item straight back, and
    // the new root is a leaf with left child 0.
    if (insertion.carry) {
      PageBuffer& root = NewPage(file);
      MarkDirty(root);
      SetPageCount(root, 1);
      SetLeftChild(root, file.currentRoot);
      WriteItem(root, 1, insertion.up);
      file.currentRoot = root.page;
    }
    file.depth = 0;
    return insertion.inserted;
  });
  return engine.ok;
}
