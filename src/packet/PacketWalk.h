#ifndef VARNO_PACKET_PACKETWALK_H_
#define VARNO_PACKET_PACKETWALK_H_

#include <cstdint>

#include "platform/FileSystem.h"

// How far a packet file holds whole messages: found by walking the packed
// messages behind the header (message type, the fixed fields, the four
// NUL-terminated strings and the NUL-terminated body), without reading the
// texts.
struct PacketExtent {
  std::int64_t size = 0;         // of the file
  std::int64_t messagesEnd = 0;  // just behind the last whole message (58 if none)
  int messages = 0;
  bool endWord = false;          // a word 0 stands at messagesEnd
  bool clean = false;            // nothing but an end word (or nothing) follows
};

// Walks the open file from offset 58 in large blocks. A file shorter than a
// header has messagesEnd 0 and clean false. Read errors are returned.
IoResult WalkPacket(FileSystem& files, FileHandle handle, PacketExtent& extent);

#endif  // VARNO_PACKET_PACKETWALK_H_
