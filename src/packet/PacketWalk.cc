/*
 * Measures how much of a packet file consists of whole messages by running a small state machine
 * over its bytes. The state lives outside the block loop, so a message may span any number of
 * reads.
 */
#include "packet/PacketWalk.h"

#include <vector>

namespace {

constexpr std::int64_t kHeaderBytes = 58;
constexpr std::size_t kBlockBytes = 65536;
constexpr int kFixedBytes = 14;

}  // namespace

IoResult WalkPacket(FileSystem& files, FileHandle handle, PacketExtent& extent) {
  extent = PacketExtent{};
  IoResult r = files.FileSize(handle, extent.size);
  if (!r.ok()) return r;
  if (extent.size < kHeaderBytes) return IoOk();
  extent.messagesEnd = kHeaderBytes;
  r = files.Seek(handle, kHeaderBytes);
  if (!r.ok()) return r;

  // State of the message being walked: bytes of its fixed part seen, then
  // how many of its five NUL-terminated fields are done.
  int fixedSeen = 0;
  // The five are date, to, from, subject and body; an empty one still counts through its NUL.
  int fieldsDone = 0;
  std::uint8_t typeLow = 0;
  std::int64_t position = kHeaderBytes;
  std::vector<std::uint8_t> block(kBlockBytes);
  for (;;) {
    std::size_t got = 0;
    r = files.ReadBytes(handle, block, got);
    if (!r.ok()) return r;
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i, ++position) {
      std::uint8_t byte = block[i];
      if (fixedSeen < kFixedBytes) {
        if (fixedSeen == 0) typeLow = byte;
        if (fixedSeen == 1) {
          std::uint16_t type = static_cast<std::uint16_t>(typeLow | byte << 8);
          if (type == 0) {
            extent.endWord = true;
            // `position` is at the word's second byte here: a word at 100 and 101 is clean if the
            // size is 102.
            extent.clean = position + 1 == extent.size;
            return IoOk();
          }
          // Not an I/O error: the caller sees clean false, with messagesEnd behind the last whole
          // message.
          if (type != 2) return IoOk();
        }
        ++fixedSeen;
        continue;
      }
      if (byte != 0) continue;
      if (++fieldsDone < 5) continue;
      ++extent.messages;
      extent.messagesEnd = position + 1;
      fixedSeen = 0;
      fieldsDone = 0;
    }
  }
  // A bare 58-byte header counts as clean, with no messages and no end word.
  extent.clean = extent.messagesEnd == extent.size;
  return IoOk();
}
