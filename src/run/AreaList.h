#ifndef VARNO_RUN_AREALIST_H_
#define VARNO_RUN_AREALIST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "run/LinkChunk.h"

// One echomail area of the area file.
struct AreaEntry {
  std::int16_t board = -1;  // Hudson board; -1 (or 0) pass-through
  bool newMail = false;     // a message was stored in the board this run
  std::string tag;          // upper case, max 50
  LinkChain links;          // in area-file order; always at least one chunk
  std::unique_ptr<AreaEntry> next;  // ascending tag order

  AreaEntry() = default;
  AreaEntry(const AreaEntry&) = delete;
  AreaEntry& operator=(const AreaEntry&) = delete;
  ~AreaEntry();  // releases the rest of the list without deep recursion
};

// The areas of the area file, sorted by tag.
struct AreaList {
  std::unique_ptr<AreaEntry> head;
  std::int16_t count = 0;            // distinct areas
  AreaEntry* cursor = nullptr;       // AreaCursor: last entry found or made
  std::string currentTag;            // CurrentAreaTag, max 50
};

#endif  // VARNO_RUN_AREALIST_H_
