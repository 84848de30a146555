#ifndef VARNO_KEYEDFILE_KEYEDPAGESTACK_H_
#define VARNO_KEYEDFILE_KEYEDPAGESTACK_H_

// The page stack: buffers shared by all open keyed files of an engine (5 at
// the least), with least-recently-used replacement. A buffer handed out stays
// valid until the next FetchPage or NewPage takes it: a caller holding three
// pages keeps them as long as it fetches them again after anything that may
// fetch others. A dirty page evicted before its commit goes to the
// transaction (KeyedFileRecords.h: WriteRecord), never to the file itself.

#include <cstdint>

#include "keyedfile/KeyedFile.h"

// Room for `buffers` buffers (at least 5), made as pages are fetched.
void InitPageStack(KeyedFileEngine& engine, int buffers);
// The buffer holding the page, read from the file if it is not in the stack.
// 100 for a page number outside the file, 201 for a page with more than 50
// items.
PageBuffer& FetchPage(KeyedFile& file, std::int32_t page);
// A buffer for a new page with a freshly allocated record. Its contents are
// stale: the caller sets count, leftChild and the items it uses.
PageBuffer& NewPage(KeyedFile& file);
// Call before changing the buffer's page.
void MarkDirty(PageBuffer& buffer);
// Puts the page's record on the free list and frees the buffer.
void ReleasePage(PageBuffer& buffer);
// Writes the file's dirty pages to the transaction. With `release` the file's buffers are
// freed as well; otherwise they stay in the stack, clean.
void FlushPages(KeyedFile& file, bool release);
// Frees the file's buffers without writing anything.
void DropPages(KeyedFile& file);

#endif  // VARNO_KEYEDFILE_KEYEDPAGESTACK_H_
