#ifndef VARNO_PACKET_PACKETREADER_H_
#define VARNO_PACKET_PACKETREADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/Address.h"
#include "foundation/LogSink.h"
#include "foundation/MessageText.h"
#include "platform/FileSystem.h"
#include "run/AreaList.h"
#include "run/MessageRecord.h"
#include "run/RunSettings.h"

// Reading the packed messages of an open packet into a message record. The
// reader has a read buffer of its own: the file is read in blocks of at
// least kPacketReadBlockBytes, and each message's text is copied out of the
// buffer into the record's text window, which the caller may then change
// freely.

inline constexpr std::size_t kPacketReadBlockBytes = 65536;
// A text may be carried over a refill whole, so every read has a full block
// of room; the first read fills the whole buffer.
inline constexpr std::size_t kPacketReadBufferBytes = kPacketReadBlockBytes + kMessageTextBytes;

// What a reader reads with: its files, the own addresses and point-net map
// of `settings`, the areas that AREA lines are looked up in, and where its
// log lines go.
struct PacketReaderHandle {
  FileSystem& files;
  const RunSettings& settings;
  AreaList& areas;
  LogSink& log;
};

// The addresses a packet's header vouches for with a valid type-2+
// capability word; a type-2 header vouches for none.
struct PacketOrigin {
  bool typeTwoPlus = false;
  bool fromOwnPointLink = false;  // the origin is a link and one of our 4D points
  NetAddress origin;
  NetAddress destination;
};

inline constexpr std::uint8_t kCutDate = 1, kCutTo = 2, kCutFrom = 4, kCutSubject = 8;

enum class PacketReadResult {
  Message,  // the record holds the next message (its text may be empty)
  Skipped,  // a message too large for the text window was passed over; message.skipped
  Forged,   // claiming an own address as its origin: message.skipped, the
            // message is kept for the bad-message directory
  End,      // the end word, or the file ended cleanly behind the last message
  BadType,  // a message type other than 2 (badType()); the packet is bad
  Short,    // the file ended inside a message
};

class PacketReader {
 public:
  explicit PacketReader(const PacketReaderHandle& handle);
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // Starts on `file`, whose read position is `offset` (58 for the first
  // message), for a packet whose header vouched for `origin`. The buffer is
  // kept from packet to packet.
  void Start(FileHandle file, std::int64_t offset, const PacketOrigin& origin);

  // Reads the next packed message: fixed fields and strings into the header
  // (strings longer than their fields are cut and read to their NUL), the
  // text into the record; then takes the AREA line, looks up the area,
  // resolves the addresses, normalizes the date and applies the point-net
  // map. `nextOffset` becomes the file offset behind the message (for
  // Message, Skipped and Forged). Logs at level 4: "Message Larger than 15K
  // - Ignored" (after " - " at level 6), " Packeted Message supposedly from
  // this system!", "Packet Version incorrect in message. (n)" and "Short
  // Packet". Read errors end the run.
  PacketReadResult Read(MessageRecord& message, std::int32_t& nextOffset);

  // The message type a BadType result met.
  std::uint16_t badType() const { return badType_; }
  // Strings of the last message longer than their fields, cut on reading:
  // kCutDate, kCutTo, kCutFrom, kCutSubject.
  std::uint8_t cutFields() const { return cutFields_; }
  // Read calls made since the reader was made.
  std::int64_t readCalls() const { return readCalls_; }

 private:
  std::size_t Unparsed() const { return fill_ - position_; }
  void Refill();
  bool Need(std::size_t n);
  template <std::size_t N>
  bool ReadString(std::array<std::uint8_t, N>& field, std::uint8_t cutBit);
  void SkipToNul();
  std::int32_t OffsetOfPosition() const;
  PacketReadResult ShortPacket();
  void TakePacketPoints(MessageRecord& m) const;

  PacketReaderHandle handle_;
  PacketOrigin origin_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  FileHandle file_ = kNoFile;
  std::size_t position_ = 0;    // first unparsed byte in the buffer
  std::size_t fill_ = 0;        // bytes in the buffer
  std::int64_t fileOffset_ = 0; // file offset behind the last byte read
  bool fileAtEnd_ = false;
  std::uint16_t badType_ = 0;
  std::uint8_t cutFields_ = 0;
  std::int64_t readCalls_ = 0;
};

#endif  // VARNO_PACKET_PACKETREADER_H_
