#ifndef VARNO_PACKET_PACKEDMESSAGE_H_
#define VARNO_PACKET_PACKEDMESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/MessageAttributes.h"
#include "run/StoredMessage.h"

// One message of a type-2 packet (FTS-0001), little-endian:
//   OFFSET SIZE FIELD
//      0    2   messageType  2; a word 0 here ends the packet
//      2    2   origNode
//      4    2   destNode
//      6    2   origNet
//      8    2   destNet
//     10    2   attribute
//     12    2   cost
//     14        date (max 19), to (35), from (35), subject (71), each
//               NUL-terminated, then the NUL-terminated text
inline constexpr std::size_t kPackedMessageHeadBytes = 14;
inline constexpr std::uint16_t kPackedMessageType = 2;
// The bits a packet carries. Received, sent, in transit, orphan, kill/sent,
// local and hold belong to the system that holds the message.
inline constexpr std::uint16_t kPackedAttributeMask =
    1u << kPrivateBit | 1u << kCrashBit | 1u << kFileAttachedBit | 1u << kReservedBit | 1u << kFileRequestBit |
    1u << kReturnReceiptRequestBit | 1u << kIsReturnReceiptBit | 1u << kAuditRequestBit | 1u << kFileUpdateBit;
// The fixed fields and the four strings at their longest.
inline constexpr std::size_t kPackedMessageHeaderMax =
    kPackedMessageHeadBytes + kDateBytes + kToBytes + kFromBytes + kSubjectBytes;

struct PackedMessageHead {
  std::uint16_t messageType = kPackedMessageType;
  std::int16_t origNode = 0;
  std::int16_t destNode = 0;
  std::int16_t origNet = 0;
  std::int16_t destNet = 0;
  std::uint16_t attribute = 0;
  std::uint16_t cost = 0;
};

// False (and `head` untouched) if fewer than 14 bytes are given.
bool DecodePackedMessageHead(std::span<const std::uint8_t> bytes, PackedMessageHead& head);
void EncodePackedMessageHead(const PackedMessageHead& head,
                             std::span<std::uint8_t, kPackedMessageHeadBytes> out);

// The message's fixed fields (attribute masked) and its date, to, from and
// subject, each up to its NUL and followed by one NUL; returns the bytes
// written. The body and its NUL follow behind.
std::size_t EncodePackedMessageHeader(const StoredMessage& message,
                                      std::span<std::uint8_t, kPackedMessageHeaderMax> out);

#endif  // VARNO_PACKET_PACKEDMESSAGE_H_
