#include "run/AreaList.h"

#include <algorithm>

#include "foundation/Address.h"
#include "foundation/Text.h"
#include "run/RunContext.h"

namespace {

constexpr std::size_t kTagMax = 50;

// Fills one link from a word of an area line: marks "*" (via message) and
// then C, H or N (flavour) in that order, then the address.
void FillLink(LinkEntry& link, std::string word) {
  // Example: "*C2:280/1" gives viaMessage, crash flavour and the address text "2:280/1". A "*"
  // after the letter would stay in the address text.
  link.viaMessage = !word.empty() && word[0] == '*';
  if (link.viaMessage) word.erase(0, 1);
  const char mark = word.empty() ? '\0' : word[0];
  link.flavour = mark == 'C' ? kFlavourCrash : mark == 'H' ? kFlavourHold : kFlavourNormal;
  if (mark == 'C' || mark == 'H' || mark == 'N') word.erase(0, 1);
  ParseAddress(word, link);
}

}  // namespace

AreaEntry::~AreaEntry() {
  // An area file of a few hundred lines would otherwise unwind recursively.
  std::unique_ptr<AreaEntry> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

std::unique_ptr<AreaEntry> AllocateArea() { return std::make_unique<AreaEntry>(); }

AreaEntry& AllocateArea(std::unique_ptr<AreaEntry>& chain) {
  // Walks the owning pointers rather than the entries, so an empty chain needs no special case.
  std::unique_ptr<AreaEntry>* slot = &chain;
  while (*slot) slot = &(*slot)->next;
  *slot = AllocateArea();
  return **slot;
}

void AddAreaLine(RunContext& ctx, std::string& line, int tagWord, int firstLinkWord) {
  AreaList& areas = ctx.areas;
  areas.index.clear();
  areas.indexedHead = nullptr;
  line = UpperText(TrimSpaces(line));
  const std::size_t comment = line.find(';');
  if (comment != std::string::npos) line.erase(comment);
  if (!line.empty() && line[0] == '-') line.clear();
  if (line.empty() || WordCount(line) < 2) {
    areas.cursor = nullptr;
    return;
  }

  // Cut before the search, so that a repeated long tag finds its area again.
  const std::string tag = CutText(ExtractWord(line, tagWord), kTagMax);
  std::unique_ptr<AreaEntry>* slot = &areas.head;
  while (*slot && (*slot)->tag < tag) slot = &(*slot)->next;
  if (!*slot || (*slot)->tag != tag) {
    std::unique_ptr<AreaEntry> area = AllocateArea();
    area->tag = tag;
    area->next = std::move(*slot);
    *slot = std::move(area);
    ++areas.count;
  }
  AreaEntry& area = **slot;
  areas.cursor = &area;
  area.newMail = false;
  if (!area.links) AllocateLinkChunk(area.links);

  std::int16_t defaultZone = 0;
  std::int16_t defaultNet = 0;
  ForEachLink(ctx.settings.ownAddresses, [&](const LinkEntry& primary) {
    defaultZone = primary.zone;
    defaultNet = primary.net;
    return false;
  });
  for (int n = firstLinkWord, last = WordCount(line); n <= last; ++n) {
    LinkEntry& link = AddLinkEntry(area.links);
    FillLink(link, ExtractWord(line, n));
    if (link.zone <= 0) {
      link.zone = defaultZone;
    } else {
      defaultZone = link.zone;
    }
    if (link.net <= 0) {
      link.net = defaultNet;
    } else {
      defaultNet = link.net;
    }
  }
}

namespace {

// FNV-1a: tags of one area file often differ only in their last characters.
std::size_t TagHash(const std::string& tag) {
  std::uint32_t h = 2166136261u;
  for (char c : tag) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

void IndexAreas(AreaList& areas) {
  std::size_t count = 0;
  for (AreaEntry* area = areas.head.get(); area != nullptr; area = area->next.get()) ++count;
  std::size_t slots = 1;
  while (slots < 2 * count) slots <<= 1;
  areas.index.assign(slots, nullptr);
  const std::size_t mask = slots - 1;
  for (AreaEntry* area = areas.head.get(); area != nullptr; area = area->next.get()) {
    std::size_t slot = TagHash(area->tag) & mask;
    while (areas.index[slot] != nullptr) slot = (slot + 1) & mask;
    areas.index[slot] = area;
  }
  areas.indexedHead = areas.head.get();
}

AreaEntry* FindAreaByTag(AreaList& areas) {
  if (!areas.index.empty() && areas.indexedHead == areas.head.get()) {
    // Every message looks its area up: one hash and, nearly always, one compare.
    const std::size_t mask = areas.index.size() - 1;
    areas.cursor = nullptr;
    for (std::size_t slot = TagHash(areas.currentTag) & mask; areas.index[slot] != nullptr; slot = (slot + 1) & mask) {
      if (areas.index[slot]->tag == areas.currentTag) {
        areas.cursor = areas.index[slot];
        break;
      }
    }
    return areas.cursor;
  }
  AreaEntry* area = areas.head.get();
  while (area != nullptr && area->tag < areas.currentTag && area->next) area = area->next.get();
  areas.cursor = area != nullptr && area->tag == areas.currentTag ? area : nullptr;
  return areas.cursor;
}

AreaEntry* FindAreaByBoard(AreaList& areas, std::int16_t board) {
  AreaEntry* area = areas.head.get();
  while (area != nullptr && area->board != board) area = area->next.get();
  areas.cursor = area;
  areas.currentTag = area != nullptr ? area->tag : std::string();
  return area;
}
