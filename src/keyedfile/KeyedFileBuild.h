#ifndef VARNO_KEYEDFILE_KEYEDFILEBUILD_H_
#define VARNO_KEYEDFILE_KEYEDFILEBUILD_H_

// Builds the tree of an empty keyed file bottom-up from items that arrive in
// ascending order (compress's sorted walk of the old file). Every page holds
// kBuildPageItems items, about three quarters, so that inserts after a
// rebuild rarely split and removals rarely merge; only the root and the last
// one or two pages of a level differ, and those still hold 25 to 50. Pages
// are written once each, in record order, in large sequential writes: the
// leaves as they fill, the upper levels from their separators (one item per
// leaf, kept in memory) at the end. The file format is the ordinary one.
//
// The file must be freshly created and written directly
// (WriteKeyedFileDirectly): nobody reads it before it is complete, and a run
// that dies leaves it to be thrown away. Finishing sets the root in memory;
// closing the file writes the header and forces it to the disk.

#include <cstdint>
#include <string_view>
#include <vector>

#include "keyedfile/KeyedPageLayout.h"

inline constexpr int kBuildPageItems = 37;
// The write buffer: about one MiB of whole records.
inline constexpr std::size_t kBuildWriteBytes = std::size_t{1} << 20;

struct KeyedFileBuilder {
  KeyedFile* file = nullptr;
  // The last two leaves are held back: at the end, the last one may be too
  // small and take items from the one before it.
  PageBuffer leaves[2];
  int current = 0;  // the leaf being filled; the other is the one before it
  bool hasPrevious = false;
  PageItem afterPrevious;  // the separator between the two
  // Level 1 in waiting: leaf page numbers and the items between them.
  std::vector<std::int32_t> children;
  std::vector<PageItem> separators;
  PageItem last;  // the item added last, for the order check
  std::int64_t items = 0;
  std::vector<std::uint8_t> out;  // records not yet written, `used` bytes of it
  std::size_t used = 0;
  std::int64_t writtenTo = 0;  // the file offset `out` goes to
  std::int32_t nextRecord = 1;
};

// Starts the build on `file` (created, empty, written directly).
void StartKeyedFileBuild(KeyedFileBuilder& builder, KeyedFile& file);

// Adds the next item. False, adding nothing, if it does not come after the
// item before it (with duplicates: key, then value). I/O failures are fatal
// and mark the file failed.
bool AddBuildItem(KeyedFileBuilder& builder, std::int32_t value, std::string_view key);

// Writes the rest of the tree and makes its root the file's. Close the file
// afterwards to write the header and force the file.
void FinishKeyedFileBuild(KeyedFileBuilder& builder);

// The items per page of one level of `items` items, left to right, pages
// separated by one item each that goes up a level: sizes sum to items minus
// (pages - 1). What the build makes of every level.
std::vector<int> PlanBuildLevel(std::int64_t items);

#endif  // VARNO_KEYEDFILE_KEYEDFILEBUILD_H_
