#include "message/SeenByPath.h"

#include <string>

#include "foundation/Numbers.h"
#include "run/PointNetMap.h"

namespace {

constexpr char kSoftCrByte = static_cast<char>(kSoftCr);

LinkEntry& Slot(LinkChunk& chunk, int i) { return chunk.entries[static_cast<std::size_t>(i)]; }

// Puts `entry` at position `at` of the chunk; a full chunk hands its last
// entry on to the next one, and so on down the chain, opening a chunk at the
// end when every one is full. Iterative: a long list must not run deep.
void InsertAt(LinkChunk* chunk, int at, LinkEntry entry, LinkChain* spares) {
  for (;;) {
    if (at >= kLinkChunkEntries) {  // behind a full chunk: the next one takes it first
      if (!chunk->next) chunk->next = TakeLinkChunk(spares);
      chunk = chunk->next.get();
      at = 0;
      continue;
    }
    if (chunk->count < kLinkChunkEntries) {
      for (int i = chunk->count; i > at; --i) Slot(*chunk, i) = Slot(*chunk, i - 1);
      Slot(*chunk, at) = entry;
      ++chunk->count;
      return;
    }
    LinkEntry carried = Slot(*chunk, kLinkChunkEntries - 1);
    for (int i = kLinkChunkEntries - 1; i > at; --i) Slot(*chunk, i) = Slot(*chunk, i - 1);
    Slot(*chunk, at) = entry;
    if (!chunk->next) chunk->next = TakeLinkChunk(spares);
    chunk = chunk->next.get();
    at = 0;
    entry = carried;
  }
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == kSoftCrByte; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Plain digits, nearly every piece, are read here; anything else as TextToInt reads it.
std::int16_t NumberOf(std::string_view piece) {
  std::int32_t value = 0;
  for (char c : piece) {
    if (!IsDigit(c) || piece.size() > 5) return TextToInt(std::string(piece));
    value = value * 10 + (c - '0');
  }
  if (piece.empty() || value > 32767) return TextToInt(std::string(piece));
  return static_cast<std::int16_t>(value);
}

}  // namespace

bool InsertSorted(const LinkEntry& entry, LinkChain& seenBy, LinkChain* targets, LinkChain* spares) {
  if (!seenBy) seenBy = TakeLinkChunk(spares);
  LinkChunk* chunk = seenBy.get();
  // Only each chunk's last entry is compared until the right chunk is found.
  while (chunk->count > 0 && CompareAddresses(entry, Slot(*chunk, chunk->count - 1)) > 0 && chunk->next &&
         chunk->next->count > 0) {
    chunk = chunk->next.get();
  }
  int at = 0;
  while (at < chunk->count) {
    const int order = CompareAddresses(entry, Slot(*chunk, at));
    if (order == 0) return false;
    if (order < 0) break;
    ++at;
  }
  InsertAt(chunk, at, entry, spares);
  if (targets != nullptr) AddLinkEntry(*targets) = entry;
  return true;
}

void ReadAddressLines(const RunContext& ctx, std::string_view text, std::size_t start,
                      std::string_view keyword, AddressList list, LinkChain& chain, std::int16_t zone,
                      LinkChain* spares) {
  LinkChunk* last = chain.get();
  while (last != nullptr && last->next) last = last->next.get();

  std::int16_t net = 0;
  std::size_t p = start;
  const std::size_t end = text.size();
  for (;;) {
    // To the next digit of this line; a line end here closes the line.
    while (p < end && !IsDigit(text[p]) && !IsLineEnd(text[p])) ++p;
    if (p >= end) return;
    if (!IsLineEnd(text[p])) {
      std::size_t tokenEnd = p;
      while (tokenEnd < end && text[tokenEnd] != ' ' && !IsLineEnd(text[tokenEnd])) ++tokenEnd;
      const std::string_view token = text.substr(p, tokenEnd - p);
      std::int16_t node = 0;
      const std::size_t slash = token.find('/');
      if (slash == std::string_view::npos) {
        node = NumberOf(token);
      } else {
        net = NumberOf(token.substr(0, slash));
        node = NumberOf(token.substr(slash + 1));
      }
      LinkEntry entry = MakeAddress(zone, net, node, 0, 0);
      FromPointNet(ctx, entry);
      if (list == AddressList::SeenBy) {
        // Lines nearly always come sorted: an entry past the last one is
        // appended without a search.
        if (last != nullptr && last->count > 0 && CompareAddresses(entry, Slot(*last, last->count - 1)) > 0) {
          if (last->count >= kLinkChunkEntries) {
            last->next = TakeLinkChunk(spares);
            last = last->next.get();
          }
          Slot(*last, last->count++) = entry;
        } else {
          InsertSorted(entry, chain, nullptr, spares);
          if (last == nullptr) last = chain.get();
          while (last->next) last = last->next.get();
        }
      } else {
        if (last == nullptr || last->count >= kLinkChunkEntries) {
          LinkChain& slot = last == nullptr ? chain : last->next;
          slot = TakeLinkChunk(spares);
          last = slot.get();
        }
        Slot(*last, last->count++) = entry;
      }
      p = tokenEnd;
      while (p < end && text[p] == ' ') ++p;
      if (p >= end) return;
      if (!IsLineEnd(text[p])) continue;
    }
    while (p < end && (IsLineEnd(text[p]) || text[p] == '\x01')) ++p;
    if (end - p <= keyword.size() || text.substr(p, keyword.size()) != keyword) return;
    p += keyword.size();
  }
}

void SplitTail(const RunContext& ctx, MessageRecord& message, bool fromBase) {
  LinkChain* spares = &message.spareChunks;
  if (!message.seenBy) message.seenBy = TakeLinkChunk(spares);
  if (!message.path) message.path = TakeLinkChunk(spares);
  if (!message.tail.empty()) return;
  MessageText& text = message.text;
  const std::string_view body = text.view();
  const std::int16_t zone = message.destination.zone;
  const std::size_t origin = FindOriginLine(text);

  if (origin > 0) {
    // The line ends at the first CR or soft CR; one that never comes ends it
    // with the text.
    std::size_t lineEnd = origin;  // 1-based position of the line end, or past the text
    while (lineEnd <= text.length && text.at(lineEnd) != '\r' && text.at(lineEnd) != kSoftCr) ++lineEnd;
    std::size_t lineBytes = lineEnd - origin;
    if (lineBytes > kOriginLineMax) lineBytes = kOriginLineMax;
    message.tail.assign(body.substr(origin - 1, lineBytes));
    message.tail.push_back('\r');
    if (!fromBase) {
      const std::size_t after = lineEnd <= text.length ? lineEnd : text.length;
      const std::size_t seenBy = FindLineStart(text, "SEEN-BY: ", after);
      if (seenBy > 0) ReadAddressLines(ctx, body, seenBy - 1, "SEEN-BY: ", AddressList::SeenBy, message.seenBy, zone, spares);
      const std::size_t path = FindLineStart(text, "PATH: ", seenBy > 0 ? seenBy : after);
      if (path > 0) ReadAddressLines(ctx, body, path - 1, "PATH: ", AddressList::Path, message.path, zone, spares);
    }
    text.length = static_cast<std::uint16_t>(origin - 1);
    return;
  }
  if (fromBase) return;
  const std::size_t seenBy = FindLineStart(text, "SEEN-BY: ", 1);
  if (seenBy > 0) ReadAddressLines(ctx, body, seenBy - 1, "SEEN-BY: ", AddressList::SeenBy, message.seenBy, zone, spares);
  const std::size_t path = FindLineStart(text, "PATH: ", seenBy > 0 ? seenBy : 1);
  if (path > 0) ReadAddressLines(ctx, body, path - 1, "PATH: ", AddressList::Path, message.path, zone, spares);
  if (seenBy > 0) text.length = static_cast<std::uint16_t>(seenBy - 1);
}
