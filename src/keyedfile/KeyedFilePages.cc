/*
 * Keeps tree pages in a pool of buffers shared by the files of one engine. A page that is not in
 * the pool takes over the least recently used buffer, whose changes are written out first, and is
 * held there in expanded form. engine.order lists the buffer indexes from least to most recently
 * used. A returned reference therefore stays good only until enough other pages have been used to
 * push its page out.
 */
#include "keyedfile/KeyedFilePages.h"

#include "keyedfile/KeyedFileJournal.h"
#include "keyedfile/KeyedFilePage.h"
#include "keyedfile/KeyedFileRecords.h"

namespace {

// Expects order to hold the index, as the search has no end test. With three buffers, moving 0 in
// 2 0 1 gives 2 1 0.
void MoveToMostRecent(KeyedFileEngine& engine, int buffer) {
  int at = 0;
  while (engine.order[at] != buffer) ++at;
  for (; at + 1 < kPageStackSize; ++at) engine.order[at] = engine.order[at + 1];
  engine.order[kPageStackSize - 1] = buffer;
}

int IndexOf(const KeyedFileEngine& engine, const PageBuffer& buffer) {
  return static_cast<int>(&buffer - engine.buffers.data());
}

void WriteBack(PageBuffer& buffer) {
  KeyedFile& owner = *buffer.owner;
  KeyedFileEngine& engine = *owner.engine;
  GuardRecordWrite(owner, buffer.page);
  if (owner.keyLength == kMaxKeyLen) {
    WriteRawRecord(owner, buffer.page, buffer.image);
  } else {
    CompactPage(buffer.image, owner.keyLength, engine.scratch.data());
    WriteRawRecord(owner, buffer.page, engine.scratch);
  }
  buffer.dirty = false;
}

// The least recently used buffer, written back and free.
PageBuffer& TakeLeastRecent(KeyedFileEngine& engine) {
  PageBuffer& buffer = engine.buffers[static_cast<std::size_t>(engine.order[0])];
  if (buffer.owner != nullptr && buffer.dirty) WriteBack(buffer);
  buffer.owner = nullptr;
  return buffer;
}

}  // namespace

PageBuffer& FetchPage(KeyedFile& file, std::int32_t page) {
  KeyedFileEngine& engine = *file.engine;
  for (PageBuffer& buffer : engine.buffers) {
    if (buffer.owner == &file && buffer.page == page) {
      MoveToMostRecent(engine, IndexOf(engine, buffer));
      return buffer;
    }
  }
  // Record 0 is the header, so pages run from 1 to fileLength - 1. A bad child number stops here,
  // before a buffer is given up.
  if (page < 1 || page >= file.fileLength) {
    FailKeyedFile(engine, static_cast<std::uint16_t>(DosError::ReadPastEnd));
  }
  PageBuffer& buffer = TakeLeastRecent(engine);
  // The buffer has no owner while it is filled, so a failure here leaves no half-loaded page for a
  // later fetch to find.
  ReadRecord(file, page, buffer.image);
  if (PageCount(buffer) > kPageItems) FailKeyedFile(engine, kRangeCheckError);
  ExpandPage(buffer.image, file.keyLength);
  buffer.owner = &file;
  buffer.page = page;
  buffer.dirty = false;
  MoveToMostRecent(engine, IndexOf(engine, buffer));
  return buffer;
}

// The image still holds the bytes of the buffer's former page and is clean: the caller must fill
// it and mark it dirty, or it is not written back.
PageBuffer& NewPage(KeyedFile& file) {
  KeyedFileEngine& engine = *file.engine;
  PageBuffer& buffer = TakeLeastRecent(engine);
  const std::int32_t page = AllocateRecord(file);
  buffer.owner = &file;
  buffer.page = page;
  buffer.dirty = false;
  MoveToMostRecent(engine, IndexOf(engine, buffer));
  return buffer;
}

// Call before changing the image: CapturePage gets the buffer as it stands, and only on the turn
// from clean to dirty.
void MarkDirty(PageBuffer& buffer) {
  if (buffer.dirty) return;
  KeyedFile& owner = *buffer.owner;
  CapturePage(owner, buffer);
  buffer.dirty = true;
  owner.changed = true;
}

void ReleasePage(PageBuffer& buffer) {
  KeyedFile& owner = *buffer.owner;
  if (!buffer.dirty) CapturePage(owner, buffer);
  // Dropped without a write back, since ReleaseRecord replaces the record's contents with a
  // free-list link.
  buffer.owner = nullptr;
  buffer.dirty = false;
  ReleaseRecord(owner, buffer.page);
}

void FlushPages(KeyedFile& file, bool release) {
  for (PageBuffer& buffer : file.engine->buffers) {
    if (buffer.owner != &file) continue;
    if (buffer.dirty) WriteBack(buffer);
    if (release) buffer.owner = nullptr;
  }
}

// Unlike FlushPages, throws unwritten changes away.
void DropPages(KeyedFile& file) {
  for (PageBuffer& buffer : file.engine->buffers) {
    if (buffer.owner != &file) continue;
    buffer.owner = nullptr;
    buffer.dirty = false;
  }
}
