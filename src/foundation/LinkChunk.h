#ifndef VARNO_FOUNDATION_LINKCHUNK_H_
#define VARNO_FOUNDATION_LINKCHUNK_H_

#include <array>
#include <cstdint>
#include <memory>

// One address of an address list: area links, own addresses, the point-net
// map, SEEN-BY and PATH lists. The two flag bytes are used by area links only.
struct LinkEntry {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;
  std::int16_t pointNet = 0;  // private net of a point, 0 if none
  bool viaMessage = false;    // echomail to this link goes out as a netmail file
  std::uint8_t flavour = 0;   // 0 normal, 1 crash, 9 hold
};

inline constexpr int kLinkChunkEntries = 10;

// A block of up to ten entries; blocks are chained into lists. Entries are
// only ever appended at the end of the last chunk.
struct LinkChunk {
  std::int16_t count = 0;
  std::array<LinkEntry, kLinkChunkEntries> entries{};
  std::unique_ptr<LinkChunk> next;

  LinkChunk() = default;
  LinkChunk(const LinkChunk&) = delete;
  LinkChunk& operator=(const LinkChunk&) = delete;
  ~LinkChunk();  // releases the rest of the chain without deep recursion
};

// A chain is its first chunk; an empty chain is none at all or one chunk with
// count 0, as its owner prefers.
using LinkChain = std::unique_ptr<LinkChunk>;

// A new empty chunk, appended behind the chain's last chunk (or becoming the
// chain when it is empty).
LinkChunk& AllocateLinkChunk(LinkChain& chain);

// Adds an entry at the end of the chain, opening a chunk when the last is
// full, and returns it for the caller to fill.
LinkEntry& AddLinkEntry(LinkChain& chain);

// Releases every chunk and leaves the chain empty.
void FreeLinkChain(LinkChain& chain);

// Lists rebuilt for every message draw their chunks from a chain of spare
// ones, so that once the spares have grown a message costs no allocation.
// A chunk with count 0 and no next chunk: a spare one when `spares` holds
// one, else a new one.
std::unique_ptr<LinkChunk> TakeLinkChunk(LinkChain* spares);
// Moves every chunk of the chain onto the spares and leaves the chain empty.
void RecycleLinkChain(LinkChain& chain, LinkChain& spares);

// Calls f(entry) for every entry of the chain in order; stops early when f
// returns false. Returns false if it stopped early.
template <typename F>
bool ForEachLink(const LinkChain& chain, F f) {
  for (const LinkChunk* chunk = chain.get(); chunk != nullptr; chunk = chunk->next.get()) {
    for (int i = 0; i < chunk->count; ++i) {
      if (!f(chunk->entries[static_cast<std::size_t>(i)])) return false;
    }
  }
  return true;
}

// Number of entries in the chain.
int CountLinks(const LinkChain& chain);

// -1, 0 or 1 as `a` sorts before, with or after `b` by zone, net, node and
// point (the point net and the flags are not compared).
int CompareAddresses(const LinkEntry& a, const LinkEntry& b);

#endif  // VARNO_FOUNDATION_LINKCHUNK_H_
