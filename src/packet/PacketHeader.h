#ifndef VARNO_PACKET_PACKETHEADER_H_
#define VARNO_PACKET_PACKETHEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Address.h"
#include "platform/FileSystem.h"
#include "run/PacketPasswords.h"
#include "run/RunContext.h"

// The 58-byte head of a type-2 packet (FTS-0001), little-endian:
//   OFFSET SIZE FIELD
//      0    2   origNode
//      2    2   destNode
//      4   12   year, month (0-11), day, hour, minute, second
//     16    2   baud          0
//     18    2   packetType    2
//     20    2   origNet
//     22    2   destNet
//     24    1   productCode   53 for ours
//     25    1   revision      1
//     26    8   password      NUL-padded, no NUL when 8 characters long
//     34    2   origZone
//     36    2   destZone
//     38    2   origPoint     ours; FSC-0048 auxiliary net in type 2+
//     40    2   destPoint     ours; byte-swapped capability word in type 2+
//     42   16   fill          zero in ours; FSC-0039 fields in type 2+:
//                             44 capability word, 46/48 origin/destination
//                             zone, 50/52 origin/destination point
inline constexpr std::size_t kPacketHeaderBytes = 58;
inline constexpr std::uint8_t kOwnProductCode = 53;
// Written in the type-2+ headers of links marked PKT2PLUS: the code that
// crashmail and other type-2+ writers use, which no reader takes for ours.
inline constexpr std::uint8_t kTwoPlusProductCode = 0xFE;

struct PacketHeader {
  std::int16_t origNode = 0;
  std::int16_t destNode = 0;
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t packetType = 2;
  std::int16_t origNet = 0;
  std::int16_t destNet = 0;
  std::uint8_t productCode = kOwnProductCode;
  std::uint8_t revision = 1;
  PacketPassword password{};
  std::int16_t origZone = 0;
  std::int16_t destZone = 0;
  std::int16_t origPoint = 0;
  std::int16_t destPoint = 0;
  std::array<std::uint8_t, 16> fill{};  // offsets 42..57 as they are
};

// False (and `header` untouched) if fewer than 58 bytes are given.
bool DecodePacketHeader(std::span<const std::uint8_t> bytes, PacketHeader& header);
// Writes all 58 bytes.
void EncodePacketHeader(const PacketHeader& header, std::span<std::uint8_t, kPacketHeaderBytes> out);

// The addresses a receiver may rely on. A valid FSC-0039 capability word (the
// word at 40 byte-swapped equals the word at 44, bit 0 set), whatever the
// product, vouches for the type 2+ fields: zones 46/48 (34/36 where those are
// 0), points 50/52, and for the FSC-0048 form with origin net -1 and a point
// the origin's net from 38. Without one, product 53 (ours before type 2+)
// carries zones and points at 34..41; any other product's bytes there mean
// something else or nothing, so its zones and points are 0 (unknown).
struct PacketAddresses {
  NetAddress origin;       // for the password check
  NetAddress destination;  // for the own-address test
  bool typeTwoPlus = false;
};
PacketAddresses TrustedPacketAddresses(const PacketHeader& header);
bool HasCapabilityWord(const PacketHeader& header);

// The password text: the field up to its first NUL (all 8 bytes without one).
std::string PacketPasswordText(const PacketHeader& header);
// Sets the field to `text` cut to 8 bytes, NUL-padded.
void SetPacketPasswordText(PacketHeader& header, std::string_view text);

// Our header for a packet to `destination` (zone, net, node, point): the own
// address ChooseOwnAddress gives, the clock's date and time (month - 1), baud
// 0, type 2, product 53 revision 1, the destination's packet password, fill 0.
// A destination listed by PKT2PLUS gets a type-2+ header instead: product
// 0xFE, capability word 1 at 44 and 0x0100 at 40, zones at 46/48 too, points
// at 50/52, and from an own point address origin net -1 with the real net at
// 38 (FSC-0048); 38 is 0 otherwise.
PacketHeader MakePacketHeader(RunContext& ctx, const NetAddress& destination);
// Writes MakePacketHeader's 58 bytes in one write at the file's position; an
// I/O error ends the run.
void WritePacketHeader(RunContext& ctx, FileHandle file, const NetAddress& destination);

#endif  // VARNO_PACKET_PACKETHEADER_H_
