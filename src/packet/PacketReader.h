#ifndef VARNO_PACKET_PACKETREADER_H_
#define VARNO_PACKET_PACKETREADER_H_

#include <cstdint>

#include "platform/FileSystem.h"
#include "run/RunContext.h"

// Reading the packed messages of an open packet into the message in hand.
// The text buffer of ctx.message doubles as the read buffer: the current
// text occupies its start and the bytes read ahead follow it, so a message
// is never copied and the file is read in blocks of up to 15360 bytes.
// While a packet is being read, nothing may write into the buffer behind the
// text length.
struct PacketReader {
  FileHandle file = kNoFile;
  std::uint16_t position = 0;  // first unparsed byte in the buffer
  std::uint16_t fill = 0;      // bytes in the buffer
  std::int64_t fileOffset = 0; // file offset behind the last byte read
  bool fileAtEnd = false;
  std::uint16_t badType = 0;   // the message type a BadType result met
  // Strings of the last message longer than their fields, cut on reading:
  // kCutDate, kCutTo, kCutFrom, kCutSubject.
  std::uint8_t cutFields = 0;
};

inline constexpr std::uint8_t kCutDate = 1, kCutTo = 2, kCutFrom = 4, kCutSubject = 8;

enum class PacketReadResult {
  Message,  // the message in hand holds the next message (its text may be empty)
  Skipped,  // a message too large for the buffer was passed over; message.skipped
  Forged,   // from an inbound packet, claiming an own address as its origin:
            // message.skipped, the message is kept for the bad-message directory
  End,      // the end word, or the file ended cleanly behind the last message
  BadType,  // a message type other than 2 (reader.badType); the packet is bad
  Short,    // the file ended inside a message
};

// A reader for `file`, which stands at `offset` (58 for the first message).
void StartPacketReader(PacketReader& reader, FileHandle file, std::int64_t offset);

// Reads the next packed message: fixed fields and strings into the header
// (strings longer than their fields are cut and read to their NUL), the text
// into the buffer; then takes the AREA line, looks up the area, resolves the
// addresses, normalizes the date and applies the point-net map. `nextOffset`
// becomes the file offset behind the message (for Message, Skipped and
// Forged). Logs at level 4: "Message Larger than 15K - Ignored" (after " - "
// at level 6), " Packeted Message supposedly from this system!",
// "Packet Version incorrect in message. (n)" and "Short Packet". Renames
// nothing and leaves the crash record alone; read errors end the run.
PacketReadResult ReadPackedMessage(RunContext& ctx, PacketReader& reader, std::int32_t& nextOffset);

#endif  // VARNO_PACKET_PACKETREADER_H_
