/*
 * Checks a chain of fixed-size chunks of link entries: how it grows, how it is walked, and how its
 * chunks are freed or kept for reuse. The tests fill chains mainly through AddLinkEntry and then
 * look at them in two ways, as node numbers in walking order and as the fill count of each chunk.
 * The chain owns its first chunk and each chunk owns the next, so whoever holds the head holds the
 * rest.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/LinkChunk.h"

namespace {

std::vector<int> Nodes(const LinkChain& chain) {
  std::vector<int> nodes;
  ForEachLink(chain, [&](const LinkEntry& e) {
    nodes.push_back(e.node);
    // Returning true keeps the walk going to the end of the chain.
    return true;
  });
  return nodes;
}

std::vector<int> ChunkCounts(const LinkChain& chain) {
  std::vector<int> counts;
  // Follows the next pointers directly, so a chunk without entries shows up as 0; a walk over
  // entries would not reveal it.
  for (const LinkChunk* c = chain.get(); c != nullptr; c = c->next.get()) counts.push_back(c->count);
  return counts;
}

}  // namespace

TEST(LinkChunk, ElevenEntriesFillOneChunkAndOpenAnother) {
  LinkChain chain;
  std::vector<int> added;
  for (int i = 1; i <= 11; ++i) {
    AddLinkEntry(chain).node = static_cast<std::int16_t>(i * 7);
    added.push_back(i * 7);
  }
  EXPECT_EQ((std::vector<int>{10, 1}), ChunkCounts(chain));
  EXPECT_EQ(added, Nodes(chain));
  EXPECT_EQ(11, CountLinks(chain));
}

TEST(LinkChunk, NewEntryIsClearedEvenInAReusedSlot) {
  LinkChain chain;
  LinkChunk& chunk = AllocateLinkChunk(chain);
  // These values are written while the chunk's count is still 0, so the slot is free as far as the
  // chain knows, and AddLinkEntry has to wipe it.
  chunk.entries[0].zone = 5;
  chunk.entries[0].viaMessage = true;
  chunk.entries[0].flavour = 9;
  LinkEntry& entry = AddLinkEntry(chain);
  EXPECT_EQ(&chunk.entries[0], &entry);  // an owner's empty chunk is used, not a new one
  EXPECT_EQ(0, entry.zone);
  EXPECT_FALSE(entry.viaMessage);
  EXPECT_EQ(0, entry.flavour);
  EXPECT_EQ((std::vector<int>{1}), ChunkCounts(chain));
}

TEST(LinkChunk, AllocateGoesBehindTheLastChunkEvenWhenFull) {
  LinkChain chain;
  LinkChunk& first = AllocateLinkChunk(chain);
  EXPECT_EQ(&first, chain.get());  // an empty chain becomes the chunk
  for (int i = 0; i < 10; ++i) AddLinkEntry(chain).node = static_cast<std::int16_t>(i);
  LinkChunk& behind = AllocateLinkChunk(chain);
  ASSERT_NE(nullptr, chain->next);
  EXPECT_EQ(&behind, chain->next.get());
  EXPECT_EQ(0, behind.count);
  EXPECT_EQ(nullptr, behind.next);
  // The first chunk is full, so this entry must land in the empty chunk already waiting behind it,
  // without a third being opened.
  AddLinkEntry(chain).node = 10;
  EXPECT_EQ((std::vector<int>{10, 1}), ChunkCounts(chain));
  EXPECT_EQ(10, behind.entries[0].node);
}

TEST(LinkChunk, ForEachLinkStopsWhenAsked) {
  LinkChain chain;
  for (int i = 0; i < 15; ++i) AddLinkEntry(chain).node = static_cast<std::int16_t>(i);
  int seen = 0;
  // Node 12 lies in the second chunk, so the stop has to work across chunks. Nodes 0 to 12 are
  // seen, which makes 13 calls, and the early stop is passed on as false.
  EXPECT_FALSE(ForEachLink(chain, [&](const LinkEntry& e) {
    ++seen;
    return e.node != 12;
  }));
  EXPECT_EQ(13, seen);
  LinkChain empty;
  // The callback would stop at once, but an empty chain never calls it, so the walk counts as
  // complete.
  EXPECT_TRUE(ForEachLink(empty, [](const LinkEntry&) { return false; }));
  EXPECT_EQ(0, CountLinks(empty));
}

TEST(FreeLinkChain, EmptiesAnyChain) {
  LinkChain empty;
  FreeLinkChain(empty);
  EXPECT_EQ(nullptr, empty);

  // Long enough that releasing chunk by chunk recursively would overflow the
  // stack; built by hand because AddLinkEntry walks the chain every time.
  LinkChain chain = std::make_unique<LinkChunk>();
  LinkChunk* tail = chain.get();
  for (int i = 0; i < 200000; ++i) {
    // The chunk is marked full without filling its entries. The last chunk stays empty, so the
    // total is 200000 * 10.
    tail->count = kLinkChunkEntries;
    tail->next = std::make_unique<LinkChunk>();
    tail = tail->next.get();
  }
  EXPECT_EQ(2000000, CountLinks(chain));
  FreeLinkChain(chain);
  EXPECT_EQ(nullptr, chain);
  EXPECT_EQ(0, CountLinks(chain));
}

TEST(LinkChunk, RecycledChunksComeBackEmptyWithoutAllocation) {
  LinkChain chain;
  for (int i = 0; i < 25; ++i) AddLinkEntry(chain).node = static_cast<std::int16_t>(i);
  // The addresses are kept to prove below that the same chunks come back, in chain order; 25
  // entries occupy three of them.
  std::vector<const LinkChunk*> chunks;
  for (const LinkChunk* c = chain.get(); c != nullptr; c = c->next.get()) chunks.push_back(c);
  LinkChain spares;
  RecycleLinkChain(chain, spares);
  EXPECT_FALSE(chain);
  EXPECT_EQ(3u, ChunkCounts(spares).size());
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<LinkChunk> taken = TakeLinkChunk(&spares);
    EXPECT_EQ(chunks[static_cast<std::size_t>(round)], taken.get());
    EXPECT_EQ(0, taken->count);
    EXPECT_FALSE(taken->next);
  }
  EXPECT_FALSE(spares);
  EXPECT_NE(nullptr, TakeLinkChunk(&spares));  // none left: a new one
  EXPECT_NE(nullptr, TakeLinkChunk(nullptr));
}
