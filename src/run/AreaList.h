#ifndef VARNO_RUN_AREALIST_H_
#define VARNO_RUN_AREALIST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LinkChunk.h"

// The area list: the echomail areas of the area file with their boards and
// links, read once per run.

struct RunContext;

// One echomail area of the area file.
struct AreaEntry {
  std::int16_t board = -1;  // Hudson board; -1 (or 0) pass-through
  bool newMail = false;     // a message was stored in the board this run
  std::string tag;          // upper case, max 50
  LinkChain links;          // in area-file order; always at least one chunk
  // This run's traffic, for the run summary.
  std::int32_t imported = 0;
  std::int32_t duplicates = 0;
  std::int32_t forwarded = 0;  // copies for links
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
  // The entries in a hash table by tag (open addressing, a power of two of
  // slots, at most half used), valid while indexedHead is still the head
  // (see IndexAreas).
  std::vector<AreaEntry*> index;
  const AreaEntry* indexedHead = nullptr;
};

// Reads the area file (settings.areaFile) into ctx.areas, logging its
// progress. Fatal at level 2 if the file cannot be read or holds no area. A
// line whose board is neither "P" nor a number from 1 to 200 is logged at
// level 2 and its area kept as pass-through (board -1).
void ReadAreaFile(RunContext& ctx);

// Adds the area of one area-file line to ctx.areas: the tag is word `tagWord`,
// the links are the words from `firstLinkWord` on, with zone and net taken
// from the word before (the primary address's for the first). A repeated tag
// adds to the existing area. The line is left trimmed, in upper case and
// without its comment. Leaves the cursor on the area, or none if the line
// names none (fewer than two words, a comment, a line starting with "-").
void AddAreaLine(RunContext& ctx, std::string& line, int tagWord, int firstLinkWord);

// Builds the index of the list as it stands. A list changed afterwards by anything but AddAreaLine, which
// drops the index, must be indexed again or have its index cleared.
void IndexAreas(AreaList& areas);

// Sets the cursor to the area whose tag equals areas.currentTag, or none;
// returns the cursor. Tags are upper case. Through the index when there is
// one, else by walking the list.
AreaEntry* FindAreaByTag(AreaList& areas);

// The first area in list order on `board`: it becomes the cursor and its tag
// the current tag. None found: cursor none, current tag empty.
AreaEntry* FindAreaByBoard(AreaList& areas, std::int16_t board);

// A new area with no next entry, no links and an empty tag.
std::unique_ptr<AreaEntry> AllocateArea();
// The same, appended at the end of `chain` (or becoming it when empty).
AreaEntry& AllocateArea(std::unique_ptr<AreaEntry>& chain);

#endif  // VARNO_RUN_AREALIST_H_
