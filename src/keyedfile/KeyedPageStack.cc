/*
 * Keeps tree pages in buffers shared by an engine's files, linked by index into one recency list
 * in which -1 marks either end. A fetch looks in the file's cached map first; on a miss it takes a
 * buffer from the least recent end or makes a new one, then reads, checks and expands the record.
 * Changed pages are written through their owner on eviction or in FlushPages, and only if
 * MarkDirty was called.
 */
#include "keyedfile/KeyedPageStack.h"

#include "keyedfile/KeyedFileJournal.h"
#include "keyedfile/KeyedPageLayout.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

int IndexOf(const KeyedFileEngine& engine, const PageBuffer& buffer) {
  // Valid only for elements of engine.buffers, as it is a pointer difference.
  return static_cast<int>(&buffer - engine.buffers.data());
}

// Leaves the links of i itself stale, so the caller must link it in again at once.
void Unlink(KeyedFileEngine& engine, int i) {
  const auto at = static_cast<std::size_t>(i);
  const int older = engine.older[at];
  const int newer = engine.newer[at];
  if (older >= 0) engine.newer[static_cast<std::size_t>(older)] = newer; else engine.leastRecent = newer;
  if (newer >= 0) engine.older[static_cast<std::size_t>(newer)] = older; else engine.mostRecent = older;
}

// A free buffer goes to the least recent end, to be taken before any
// that holds a page.
void LinkLeastRecent(KeyedFileEngine& engine, int i) {
  const auto at = static_cast<std::size_t>(i);
  engine.newer[at] = engine.leastRecent;
  engine.older[at] = -1;
  if (engine.leastRecent >= 0) engine.older[static_cast<std::size_t>(engine.leastRecent)] = i;
  engine.leastRecent = i;
  if (engine.mostRecent < 0) engine.mostRecent = i;
}

void MoveToLeastRecent(KeyedFileEngine& engine, int i) {
  if (engine.leastRecent == i) return;
  Unlink(engine, i);
  LinkLeastRecent(engine, i);
}

void MoveToMostRecent(KeyedFileEngine& engine, int i) {
  if (engine.mostRecent == i) return;
  Unlink(engine, i);
  const auto at = static_cast<std::size_t>(i);
  engine.older[at] = engine.mostRecent;
  engine.newer[at] = -1;
  if (engine.mostRecent >= 0) engine.newer[static_cast<std::size_t>(engine.mostRecent)] = i;
  engine.mostRecent = i;
  if (engine.leastRecent < 0) engine.leastRecent = i;
}


void WriteBack(PageBuffer& buffer) {
  KeyedFile& owner = *buffer.owner;
  KeyedFileEngine& engine = *owner.engine;
  if (owner.keyLength == kMaxKeyLen) {
    WriteRecord(owner, buffer.page, buffer.image);
  } else {
    CompactPage(buffer.image, owner.keyLength, engine.scratch.data());
    WriteRecord(owner, buffer.page, engine.scratch);
  }
  buffer.dirty = false;
}

// Discards unsaved changes, so a dirty page that is still needed must go through WriteBack first.
// The buffer keeps its place in the recency list.
void Detach(PageBuffer& buffer) {
  if (buffer.owner != nullptr) buffer.owner->cached.erase(buffer.page);
  buffer.owner = nullptr;
  buffer.dirty = false;
}

// Detaches a buffer that leaves the pages in use.
void Free(KeyedFileEngine& engine, PageBuffer& buffer) {
  Detach(buffer);
  MoveToLeastRecent(engine, IndexOf(engine, buffer));
}

// A free buffer: the least recently used one when it is free or no more
// may be made (written back first), else a new one. A small tree so never
// touches the memory of the whole stack.
PageBuffer& TakeLeastRecent(KeyedFileEngine& engine) {
  // An engine that skipped InitKeyedFiles still gets its buffers.
  if (engine.bufferLimit == 0) InitPageStack(engine, kPageCacheBuffers);
  if (engine.leastRecent >= 0) {
    PageBuffer& least = engine.buffers[static_cast<std::size_t>(engine.leastRecent)];
    // With a limit of 5 and 3 buffers all in use, a fourth is made; with 5 in use, the least
    // recent one is evicted.
    if (least.owner == nullptr || engine.buffers.size() == engine.bufferLimit) {
      if (least.owner != nullptr && least.dirty) WriteBack(least);
      Detach(least);
      return least;
    }
  }
  const int i = static_cast<int>(engine.buffers.size());
  engine.buffers.emplace_back();
  engine.newer.push_back(-1);
  engine.older.push_back(-1);
  LinkLeastRecent(engine, i);
  return engine.buffers.back();
}

void Attach(KeyedFile& file, PageBuffer& buffer, std::int32_t page) {
  KeyedFileEngine& engine = *file.engine;
  buffer.owner = &file;
  buffer.page = page;
  buffer.dirty = false;
  file.cached[page] = IndexOf(engine, buffer);
  MoveToMostRecent(engine, IndexOf(engine, buffer));
}

}  // namespace

// The cached maps of files are not touched, so this must run while no file has pages in the stack.
void InitPageStack(KeyedFileEngine& engine, int buffers) {
  const auto count = static_cast<std::size_t>(buffers < kPageStackSize ? kPageStackSize : buffers);
  // Fresh vectors: a reserve never shrinks an old one, and the buffers must
  // never move once handed out.
  engine.buffers = {};
  engine.newer = {};
  engine.older = {};
  // TakeLeastRecent adds no buffer beyond bufferLimit, so emplace_back never outgrows this reserve
  // and references stay valid.
  engine.buffers.reserve(count);
  engine.newer.reserve(count);
  engine.older.reserve(count);
  engine.bufferLimit = count;
  engine.leastRecent = -1;
  engine.mostRecent = -1;
}

PageBuffer& FetchPage(KeyedFile& file, std::int32_t page) {
  KeyedFileEngine& engine = *file.engine;
  if (auto it = file.cached.find(page); it != file.cached.end()) {
    MoveToMostRecent(engine, it->second);
    return engine.buffers[static_cast<std::size_t>(it->second)];
  }
  // Page 0 means no child and is never fetched; fileLength itself is already out of range.
  if (page < 1 || page >= file.fileLength) {
    FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
  }
  PageBuffer& buffer = TakeLeastRecent(engine);
  ReadNewestRecord(file, page, buffer.image);
  if (PageCount(buffer) > kPageItems) FailKeyedFile(engine, kRangeCheckError);
  ExpandPage(buffer.image, file.keyLength);
  // Attached only after the read and the count check: until then the buffer has no owner and is
  // not in cached, so a failed page cannot be found there later.
  Attach(file, buffer, page);
  return buffer;
}

PageBuffer& NewPage(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  PageBuffer& buffer = TakeLeastRecent(engine);
  const std::int32_t page = AllocateRecord(file);
  // The buffer starts out clean, so the new page is written only if the caller marks it dirty.
  Attach(file, buffer, page);
  return buffer;
}

void MarkDirty(PageBuffer& buffer) {
  if (buffer.dirty) return;
  KeyedFile& owner = *buffer.owner;
  buffer.dirty = true;
  owner.changed = true;
  // An index can be listed twice, when a dirty page is evicted and its buffer then takes another
  // page of the same file that is changed as well.
  owner.dirtyBuffers.push_back(IndexOf(*owner.engine, buffer));
}

void ReleasePage(PageBuffer& buffer) {
  // Taken before Free, which clears buffer.owner. Unsaved changes to the page are dropped.
  KeyedFile& owner = *buffer.owner;
  const std::int32_t page = buffer.page;
  Free(*owner.engine, buffer);
  ReleaseRecord(owner, page);
}

void FlushPages(KeyedFile& file, bool release) {
  KeyedFileEngine& engine = *file.engine;
  for (int i : file.dirtyBuffers) {
    PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(i)];
    // Entries can be out of date: the buffer may have been evicted and now belong to another file,
    // or be clean. The dirty test also keeps an index listed twice from being written twice.
    if (buffer.owner == &file && buffer.dirty) WriteBack(buffer);
  }
  file.dirtyBuffers.clear();
  // Must follow the writes, since DropPages clears the dirty flags.
  if (release) DropPages(file);
}

void DropPages(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  for (const auto& [page, i] : file.cached) {
    PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(i)];
    // Cleared here rather than through Detach, which would erase from the map this loop is
    // walking.
    buffer.owner = nullptr;
    buffer.dirty = false;
    MoveToLeastRecent(engine, i);
  }
  file.cached.clear();
  file.dirtyBuffers.clear();
}
