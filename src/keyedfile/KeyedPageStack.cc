#include "keyedfile/KeyedPageStack.h"

#include "keyedfile/KeyedFileJournal.h"
#include "keyedfile/KeyedPageLayout.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

int IndexOf(const KeyedFileEngine& engine, const PageBuffer& buffer) {
  return static_cast<int>(&buffer - engine.buffers.data());
}

void Unlink(KeyedFileEngine& engine, int i) {
  const auto at = static_cast<std::size_t>(i);
  const int older = engine.older[at];
  const int newer = engine.newer[at];
  if (older >= 0) engine.newer[static_cast<std::size_t>(older)] = newer; else engine.leastRecent = newer;
  if (newer >= 0) engine.older[static_cast<std::size_t>(newer)] = older; else engine.mostRecent = older;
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

void Detach(PageBuffer& buffer) {
  if (buffer.owner != nullptr) buffer.owner->cached.erase(buffer.page);
  buffer.owner = nullptr;
  buffer.dirty = false;
}

// The least recently used buffer, written back and free.
PageBuffer& TakeLeastRecent(KeyedFileEngine& engine) {
  // An engine that skipped InitKeyedFiles still gets its buffers.
  if (engine.buffers.empty()) InitPageStack(engine, kPageCacheBuffers);
  PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(engine.leastRecent)];
  if (buffer.owner != nullptr && buffer.dirty) WriteBack(buffer);
  Detach(buffer);
  return buffer;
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

void InitPageStack(KeyedFileEngine& engine, int buffers) {
  const auto count = static_cast<std::size_t>(buffers < kPageStackSize ? kPageStackSize : buffers);
  engine.buffers.assign(count, PageBuffer{});
  engine.newer.assign(count, -1);
  engine.older.assign(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    engine.older[i] = static_cast<int>(i) - 1;
    engine.newer[i] = i + 1 < count ? static_cast<int>(i) + 1 : -1;
  }
  engine.leastRecent = 0;
  engine.mostRecent = static_cast<int>(count) - 1;
}

PageBuffer& FetchPage(KeyedFile& file, std::int32_t page) {
  KeyedFileEngine& engine = *file.engine;
  if (auto it = file.cached.find(page); it != file.cached.end()) {
    MoveToMostRecent(engine, it->second);
    return engine.buffers[static_cast<std::size_t>(it->second)];
  }
  if (page < 1 || page >= file.fileLength) {
    FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
  }
  PageBuffer& buffer = TakeLeastRecent(engine);
  ReadNewestRecord(file, page, buffer.image);
  if (PageCount(buffer) > kPageItems) FailKeyedFile(engine, kRangeCheckError);
  ExpandPage(buffer.image, file.keyLength);
  Attach(file, buffer, page);
  return buffer;
}

PageBuffer& NewPage(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  PageBuffer& buffer = TakeLeastRecent(engine);
  const std::int32_t page = AllocateRecord(file);
  Attach(file, buffer, page);
  return buffer;
}

void MarkDirty(PageBuffer& buffer) {
  if (buffer.dirty) return;
  KeyedFile& owner = *buffer.owner;
  buffer.dirty = true;
  owner.changed = true;
  owner.dirtyBuffers.push_back(IndexOf(*owner.engine, buffer));
}

void ReleasePage(PageBuffer& buffer) {
  KeyedFile& owner = *buffer.owner;
  const std::int32_t page = buffer.page;
  Detach(buffer);
  ReleaseRecord(owner, page);
}

void FlushPages(KeyedFile& file, bool release) {
  KeyedFileEngine& engine = *file.engine;
  for (int i : file.dirtyBuffers) {
    PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(i)];
    if (buffer.owner == &file && buffer.dirty) WriteBack(buffer);
  }
  file.dirtyBuffers.clear();
  if (release) DropPages(file);
}

void DropPages(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  for (const auto& [page, i] : file.cached) {
    PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(i)];
    buffer.owner = nullptr;
    buffer.dirty = false;
  }
  file.cached.clear();
  file.dirtyBuffers.clear();
}
