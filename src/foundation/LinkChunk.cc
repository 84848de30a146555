/*
 * Keeps address lists as chains in which each chunk owns the next. Adding walks to the last chunk
 * and opens another once that is full, while TakeLinkChunk and RecycleLinkChain move chunks
 * between the lists and a chain of spares.
 */
#include "foundation/LinkChunk.h"

#include <tuple>

LinkChunk::~LinkChunk() {
  // A SEEN-BY list of a busy echo can run to many chunks; unwind iteratively.
  std::unique_ptr<LinkChunk> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

LinkChunk& AllocateLinkChunk(LinkChain& chain) {
  std::unique_ptr<LinkChunk>* slot = &chain;
  while (*slot) slot = &(*slot)->next;
  *slot = std::make_unique<LinkChunk>();
  return **slot;
}

LinkEntry& AddLinkEntry(LinkChain& chain) {
  LinkChunk* last = chain.get();
  while (last != nullptr && last->next) last = last->next.get();
  if (last == nullptr || last->count >= kLinkChunkEntries) last = &AllocateLinkChunk(chain);
  LinkEntry& entry = last->entries[static_cast<std::size_t>(last->count)];
  ++last->count;
  // Recycling resets only the counts, so a reused slot still holds its former address until it is
  // cleared here.
  entry = LinkEntry{};
  return entry;
}

void FreeLinkChain(LinkChain& chain) { chain.reset(); }

int CountLinks(const LinkChain& chain) {
  int n = 0;
  for (const LinkChunk* chunk = chain.get(); chunk != nullptr; chunk = chunk->next.get()) n += chunk->count;
  return n;
}

std::unique_ptr<LinkChunk> TakeLinkChunk(LinkChain* spares) {
  if (spares == nullptr || !*spares) return std::make_unique<LinkChunk>();
  std::unique_ptr<LinkChunk> chunk = std::move(*spares);
  *spares = std::move(chunk->next);
  chunk->count = 0;
  return chunk;
}

void RecycleLinkChain(LinkChain& chain, LinkChain& spares) {
  if (!chain) return;
  LinkChunk* last = chain.get();
  for (;;) {
    last->count = 0;
    if (!last->next) break;
    last = last->next.get();
  }
  // The old spares must hang behind the last chunk first, since the next assignment would
  // otherwise free them.
  last->next = std::move(spares);
  spares = std::move(chain);
}

int CompareAddresses(const LinkEntry& a, const LinkEntry& b) {
  const auto ka = std::tie(a.zone, a.net, a.node, a.point);
  const auto kb = std::tie(b.zone, b.net, b.node, b.point);
  // Tuples compare field by field, so 2:5/9 sorts before 2:10/1.
  if (ka < kb) return -1;
  return ka == kb ? 0 : 1;
}
