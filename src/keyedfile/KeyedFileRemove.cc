/*
 * Deletes an item from the tree and restores the minimum fill of the pages on the way back up.
 * Remove descends to the item; one in an inner page is overwritten by its predecessor from a leaf,
 * so that items leave the tree only at leaves. A Removal record travels through the recursion, and
 * its underflow flag tells each caller to repair the child it came from. Underflow may in turn
 * leave the parent short, which the next level handles. RemoveKey finally drops a root left
 * without items.
 */
#include "keyedfile/KeyedPageStack.h"
#include "keyedfile/KeyedFileRecords.h"
#include "keyedfile/KeyedFileTree.h"

namespace {

struct Removal {
  SoughtItem x;
  // Holds until the descent runs out of pages without a match.
  bool removed = true;
  bool underflow = false;  // the page just changed holds fewer than 25 items
  std::int32_t value = 0;
};

// Closes the gap by moving the later items down. Removing 3 items from item 1 of 30 moves items 4
// to 30, that is 27, and sets the count to 27.
void RemoveItems(PageBuffer& page, int first, int count) {
  const int total = PageCount(page);
  MoveItems(page, first, page, first + count, total - (first + count - 1));
  SetPageCount(page, total - count);
}

// Page `child`, the child before item `s` of page `parent`, has too few
// items: it borrows from a neighbour, or merges with one when the neighbour
// has none to spare.
void Underflow(KeyedFile& file, std::int32_t parent, std::int32_t child, int s, Removal& removal) {
  PageBuffer& c = FetchPage(file, parent);
  PageBuffer& a = FetchPage(file, child);
  const int n = PageCount(a);
  if (s < PageCount(c)) {
    PageBuffer& b = FetchPage(file, ItemRightChild(c, s + 1));
    MarkDirty(c);
    MarkDirty(a);
    MarkDirty(b);
    const int bCount = PageCount(b);
    // Borrowing evens out the two pages. With n = 24 and bCount = 31, k is 3: the child ends with
    // 27 items and the neighbour with 28. With bCount = 25, k is 0, and merging gives 24 + 1 + 25
    // = 50 items.
    const int k = bCount > n ? (bCount - n) / 2 : 0;
    PageItem separator = ReadItem(c, s + 1);
    // The separator comes down from the parent, so its right child must become the subtree that
    // lay before the neighbour's first item.
    separator.rightChild = LeftChild(b);
    WriteItem(a, n + 1, separator);
    if (k > 0) {
      MoveItems(a, n + 2, b, 1, k - 1);
      PageItem lifted = ReadItem(b, k);
      // The item going up leaves its right subtree behind as the neighbour's new left child, and
      // then points to the neighbour itself.
      SetLeftChild(b, lifted.rightChild);
      lifted.rightChild = b.page;
      WriteItem(c, s + 1, lifted);
      RemoveItems(b, 1, k);
      SetPageCount(a, n + k);
      removal.underflow = false;
    } else {
      MoveItems(a, n + 2, b, 1, bCount);
      SetPageCount(a, n + 1 + bCount);
      RemoveItems(c, s + 1, 1);
      ReleasePage(b);
      removal.underflow = PageCount(c) < kMinPageItems;
    }
    return;
  }
  // The child is the parent's last, so the neighbour is on its left and item s separates them.
  PageBuffer& b = FetchPage(file, ChildBefore(c, s - 1));
  MarkDirty(c);
  MarkDirty(a);
  MarkDirty(b);
  const int bCount = PageCount(b);
  const int k = bCount > n ? (bCount - n) / 2 : 0;
  if (k > 0) {
    MoveItems(a, k + 1, a, 1, n);
    PageItem separator = ReadItem(c, s);
    separator.rightChild = LeftChild(a);
    WriteItem(a, k, separator);
    // The separator fills slot k and the neighbour's last k - 1 items go before it. With bCount =
    // 31 and k = 3, items 30 and 31 move and item 29 goes up to the parent.
    MoveItems(a, 1, b, bCount - k + 2, k - 1);
    PageItem lifted = ReadItem(b, bCount - k + 1);
    SetLeftChild(a, lifted.rightChild);
    lifted.rightChild = a.page;
    WriteItem(c, s, lifted);
    SetPageCount(b, bCount - k);
    SetPageCount(a, n + k);
    removal.underflow = false;
  } else {
    PageItem separator = ReadItem(c, s);
    separator.rightChild = LeftChild(a);
    WriteItem(b, bCount + 1, separator);
    MoveItems(b, bCount + 2, a, 1, n);
    SetPageCount(b, bCount + 1 + n);
    // Item s is the parent's last, so lowering the count removes it together with its link to the
    // released page.
    SetPageCount(c, PageCount(c) - 1);
    ReleasePage(a);
    removal.underflow = PageCount(c) < kMinPageItems;
  }
}

// Moves the greatest item under `page` into item `at` of page `holder`
// (keeping that item's rightChild) and removes it from its leaf.
void ReplaceByPredecessor(KeyedFile& file, std::int32_t page, std::int32_t holder, int at, int depth,
                          Removal& removal) {
  CheckTreeDepth(file, depth);
  const PageBuffer& p = FetchPage(file, page);
  const int last = PageCount(p);
  if (last == 0) FailKeyedFile(*file.engine, kRangeCheckError);  // only a damaged file has empty inner pages
  const std::int32_t right = ItemRightChild(p, last);
  if (right != 0) {
    ReplaceByPredecessor(file, right, holder, at, depth + 1, removal);
    // The recursion may have pushed this page out of its buffer, so it is fetched again for its
    // count.
    if (removal.underflow) Underflow(file, page, right, PageCount(FetchPage(file, page)), removal);
    return;
  }
  PageBuffer& leaf = FetchPage(file, page);
  PageBuffer& target = FetchPage(file, holder);
  MarkDirty(leaf);
  MarkDirty(target);
  PageItem moved = ReadItem(leaf, last);
  // The target's own right child is kept, because the predecessor still divides the same two
  // subtrees.
  moved.rightChild = ItemRightChild(target, at);
  WriteItem(target, at, moved);
  SetPageCount(leaf, last - 1);
  removal.underflow = last - 1 < kMinPageItems;
}

void Remove(KeyedFile& file, std::int32_t page, int depth, Removal& removal) {
  if (page == 0) {
    removal.removed = false;
    removal.underflow = false;
    return;
  }
  CheckTreeDepth(file, depth);
  PageBuffer& a = FetchPage(file, page);
  const PageSearch search = SearchPage(file, a, removal.x);
  const std::int32_t q = ChildBefore(a, search.before);
  if (!search.found) {
    Remove(file, q, depth + 1, removal);
    if (removal.underflow) Underflow(file, page, q, search.before, removal);
    return;
  }
  // Read now, as the item is about to be removed or overwritten.
  removal.value = ItemValue(a, search.at);
  if (q == 0) {
    MarkDirty(a);
    RemoveItems(a, search.at, 1);
    removal.underflow = PageCount(a) < kMinPageItems;
    return;
  }
  ReplaceByPredecessor(file, q, page, search.at, depth + 1, removal);
  if (removal.underflow) Underflow(file, page, q, search.before, removal);
}

}  // namespace

bool RemoveKey(KeyedFile& file, std::int32_t& value, std::string& key) {
  KeyedFileEngine& engine = *file.engine;
  engine.ok = GuardKeyedFile(file, [&] {
    Removal removal;
    removal.x = CutKey(file, key, value);
    Remove(file, file.currentRoot, 1, removal);
    if (removal.removed) {
      value = removal.value;
      if (removal.underflow) {
        PageBuffer& root = FetchPage(file, file.currentRoot);
        // The root may hold fewer than the minimum; only at 0 items does it go. Its left child is
        // then the merged page, or 0 when the last item of the tree is gone.
        if (PageCount(root) == 0) {
          file.currentRoot = LeftChild(root);
          ReleasePage(root);
        }
      }
    }
    // Borrowing and merging move items between pages, so the saved path no longer holds; the next
    // step starts at the first item.
    file.depth = 0;
    return removal.removed;
  });
  return engine.ok;
}
