/*
 * Converts between the 58 raw bytes of a packet header and a PacketHeader, and decides which
 * address fields in it count. DecodePacketHeader and EncodePacketHeader only move bytes and judge
 * nothing. TrustedPacketAddresses gives a decoded header its meaning, with HasCapabilityWord
 * choosing between the plain and the type-2+ layout. MakePacketHeader builds outgoing headers in
 * either layout, and WritePacketHeader encodes and writes one. The type-2+ fields live inside the
 * raw fill array, so the building and the reading side must agree on the same offsets.
 */
#include "packet/PacketHeader.h"

#include <algorithm>

#include "foundation/LittleEndian.h"
#include "foundation/Termination.h"
#include "message/OwnAddress.h"

namespace {

constexpr std::size_t kOrigNodeAt = 0;
constexpr std::size_t kDestNodeAt = 2;
constexpr std::size_t kYearAt = 4;
constexpr std::size_t kMonthAt = 6;
constexpr std::size_t kDayAt = 8;
constexpr std::size_t kHourAt = 10;
constexpr std::size_t kMinuteAt = 12;
constexpr std::size_t kSecondAt = 14;
constexpr std::size_t kBaudAt = 16;
constexpr std::size_t kPacketTypeAt = 18;
constexpr std::size_t kOrigNetAt = 20;
constexpr std::size_t kDestNetAt = 22;
constexpr std::size_t kProductCodeAt = 24;
constexpr std::size_t kRevisionAt = 25;
constexpr std::size_t kPasswordAt = 26;
constexpr std::size_t kOrigZoneAt = 34;
constexpr std::size_t kDestZoneAt = 36;
constexpr std::size_t kOrigPointAt = 38;
constexpr std::size_t kDestPointAt = 40;
constexpr std::size_t kFillAt = 42;
// These tie the offsets to the array sizes: 26 + 8 = 34 and 42 + 16 = 58. Changing the password or
// header length without moving the offsets stops the build.
static_assert(kPasswordAt + kPacketPasswordBytes == kOrigZoneAt);
static_assert(kFillAt + 16 == kPacketHeaderBytes);

// FSC-0039 fields, as offsets into the header.
constexpr std::size_t kCapabilityWordAt = 44;
constexpr std::size_t kOrigZone2At = 46;
constexpr std::size_t kDestZone2At = 48;
constexpr std::size_t kOrigPoint2At = 50;
constexpr std::size_t kDestPoint2At = 52;
constexpr std::size_t kProductHighAt = 42;
constexpr std::uint16_t kCapabilityTwoPlus = 0x0001;
constexpr std::int16_t kPointOriginNet = -1;  // FSC-0048

// Takes an offset into the header, not into the fill: 44 reads fill[2] and fill[3]. It must lie in
// 42..56 for both bytes to fall inside the array.
std::uint16_t FillWord(const PacketHeader& h, std::size_t offset) {
  return GetUInt16Le(h.fill.data() + (offset - kFillAt));
}

void SetFillWord(PacketHeader& h, std::size_t offset, std::int16_t value) {
  PutInt16Le(h.fill.data() + (offset - kFillAt), value);
}

// The operands are widened to int before shifting, so the cast is what drops the bits above 16:
// 0x0001 becomes 0x0100, and 0x1234 becomes 0x3412.
std::uint16_t ByteSwapped(std::uint16_t word) { return static_cast<std::uint16_t>(word >> 8 | word << 8); }

}  // namespace

bool DecodePacketHeader(std::span<const std::uint8_t> bytes, PacketHeader& h) {
  if (bytes.size() < kPacketHeaderBytes) return false;
  const std::uint8_t* p = bytes.data();
  h.origNode = GetInt16Le(p + kOrigNodeAt);
  h.destNode = GetInt16Le(p + kDestNodeAt);
  h.year = GetUInt16Le(p + kYearAt);
  h.month = GetUInt16Le(p + kMonthAt);
  h.day = GetUInt16Le(p + kDayAt);
  h.hour = GetUInt16Le(p + kHourAt);
  h.minute = GetUInt16Le(p + kMinuteAt);
  h.second = GetUInt16Le(p + kSecondAt);
  h.baud = GetUInt16Le(p + kBaudAt);
  h.packetType = GetUInt16Le(p + kPacketTypeAt);
  h.origNet = GetInt16Le(p + kOrigNetAt);
  h.destNet = GetInt16Le(p + kDestNetAt);
  h.productCode = p[kProductCodeAt];
  h.revision = p[kRevisionAt];
  std::copy(p + kPasswordAt, p + kPasswordAt + kPacketPasswordBytes, h.password.begin());
  h.origZone = GetInt16Le(p + kOrigZoneAt);
  h.destZone = GetInt16Le(p + kDestZoneAt);
  h.origPoint = GetInt16Le(p + kOrigPointAt);
  h.destPoint = GetInt16Le(p + kDestPointAt);
  std::copy(p + kFillAt, p + kPacketHeaderBytes, h.fill.begin());
  return true;
}

// Mirrors DecodePacketHeader field by field. The fields cover offsets 0 to 57 without a gap, so
// `out` needs no clearing beforehand.
void EncodePacketHeader(const PacketHeader& h, std::span<std::uint8_t, kPacketHeaderBytes> out) {
  std::uint8_t* p = out.data();
  PutInt16Le(p + kOrigNodeAt, h.origNode);
  PutInt16Le(p + kDestNodeAt, h.destNode);
  PutUInt16Le(p + kYearAt, h.year);
  PutUInt16Le(p + kMonthAt, h.month);
  PutUInt16Le(p + kDayAt, h.day);
  PutUInt16Le(p + kHourAt, h.hour);
  PutUInt16Le(p + kMinuteAt, h.minute);
  PutUInt16Le(p + kSecondAt, h.second);
  PutUInt16Le(p + kBaudAt, h.baud);
  PutUInt16Le(p + kPacketTypeAt, h.packetType);
  PutInt16Le(p + kOrigNetAt, h.origNet);
  PutInt16Le(p + kDestNetAt, h.destNet);
  p[kProductCodeAt] = h.productCode;
  p[kRevisionAt] = h.revision;
  std::copy(h.password.begin(), h.password.end(), p + kPasswordAt);
  PutInt16Le(p + kOrigZoneAt, h.origZone);
  PutInt16Le(p + kDestZoneAt, h.destZone);
  PutInt16Le(p + kOrigPointAt, h.origPoint);
  PutInt16Le(p + kDestPointAt, h.destPoint);
  std::copy(h.fill.begin(), h.fill.end(), p + kFillAt);
}

bool HasCapabilityWord(const PacketHeader& h) {
  std::uint16_t word = FillWord(h, kCapabilityWordAt);
  // With 0x0100 at 40 and 1 at 44 the swapped word matches and bit 0 is set. The bit test matters
  // for plain headers: zeros in both places match each other too, and only the missing bit rejects
  // them.
  return ByteSwapped(static_cast<std::uint16_t>(h.destPoint)) == word && (word & kCapabilityTwoPlus) != 0;
}

PacketAddresses TrustedPacketAddresses(const PacketHeader& h) {
  PacketAddresses a;
  a.origin.net = h.origNet;
  a.origin.node = h.origNode;
  a.destination.net = h.destNet;
  a.destination.node = h.destNode;
  // A valid capability word outranks the product: our own type-2+ headers
  // carry it, our older ones never do (their word at 44 is 0).
  if (!HasCapabilityWord(h)) {
    if (h.productCode == kOwnProductCode) {
      a.origin.zone = h.origZone;
      a.origin.point = h.origPoint;
      a.destination.zone = h.destZone;
      a.destination.point = h.destPoint;
    }
    return a;
  }
  a.typeTwoPlus = true;
  a.origin.zone = static_cast<std::int16_t>(FillWord(h, kOrigZone2At));
  a.origin.point = static_cast<std::int16_t>(FillWord(h, kOrigPoint2At));
  a.destination.zone = static_cast<std::int16_t>(FillWord(h, kDestZone2At));
  a.destination.point = static_cast<std::int16_t>(FillWord(h, kDestPoint2At));
  // Writers that leave 46/48 empty still give the zones at 34/36.
  if (a.origin.zone == 0) a.origin.zone = h.origZone;
  // Each zone falls back by itself, so a header may give one zone at 46 or 48 and the other at 34
  // or 36.
  if (a.destination.zone == 0) a.destination.zone = h.destZone;
  // FSC-0048: a point writes origin net -1 and its real net at 38.
  if (h.origNet == -1 && a.origin.point != 0) a.origin.net = h.origPoint;
  return a;
}

std::string PacketPasswordText(const PacketHeader& h) {
  std::size_t n = 0;
  while (n < kPacketPasswordBytes && h.password[n] != 0) ++n;
  // The length is passed explicitly because a password of 8 characters has no NUL to stop at.
  return std::string(reinterpret_cast<const char*>(h.password.data()), n);
}

void SetPacketPasswordText(PacketHeader& h, std::string_view text) {
  // Clearing first supplies the padding and removes what a longer earlier password would leave
  // behind: "AB" ends up followed by six NULs.
  h.password.fill(0);
  for (std::size_t i = 0; i < text.size() && i < kPacketPasswordBytes; ++i) {
    h.password[i] = static_cast<std::uint8_t>(text[i]);
  }
}

PacketHeader MakePacketHeader(RunContext& ctx, const NetAddress& destination) {
  // Every destination field below comes from this copy, read after ChooseOwnAddress has been given
  // it.
  NetAddress to = destination;
  LinkEntry own = ChooseOwnAddress(ctx, to);
  ClockReading now = ctx.platform.clock.Now();
  PacketHeader h;
  h.origNode = own.node;
  h.destNode = to.node;
  h.year = static_cast<std::uint16_t>(now.year);
  // The field counts months from 0, so a clock month of 12 is stored as 11.
  h.month = static_cast<std::uint16_t>(now.month - 1);
  h.day = static_cast<std::uint16_t>(now.day);
  h.hour = static_cast<std::uint16_t>(now.hour);
  h.minute = static_cast<std::uint16_t>(now.minute);
  h.second = static_cast<std::uint16_t>(now.second);
  h.origNet = own.net;
  h.destNet = to.net;
  h.password = PacketPasswordFor(ctx, to);
  h.origZone = own.zone;
  h.destZone = to.zone;
  // The fields set so far are common to both layouts. A plain header leaves here with its fill
  // still zero, so HasCapabilityWord rejects it whatever point stands at 40: point 256 swaps to 1,
  // but the word at 44 is 0.
  if (!AddressInList(to.zone, to.net, to.node, to.point, ctx.settings.pkt2PlusLinks)) {
    h.origPoint = own.point;
    h.destPoint = to.point;
    return h;
  }
  // FSC-0039 type 2+, with the FSC-0048 form of a point origin.
  h.productCode = kTwoPlusProductCode;
  h.fill[kProductHighAt - kFillAt] = 0;
  // The destination's point can't go at 40 in this layout, as that place holds the swapped
  // capability word; it goes to 52 instead. This and the word at 44 must change together, or
  // HasCapabilityWord fails and the zones and points are lost to the reader.
  h.destPoint = static_cast<std::int16_t>(ByteSwapped(kCapabilityTwoPlus));
  SetFillWord(h, kCapabilityWordAt, kCapabilityTwoPlus);
  SetFillWord(h, kOrigZone2At, own.zone);
  SetFillWord(h, kDestZone2At, to.zone);
  SetFillWord(h, kOrigPoint2At, own.point);
  SetFillWord(h, kDestPoint2At, to.point);
  h.origPoint = 0;
  // For an own address with net 5020 and point 7, the header gets -1 at 20, 5020 at 38 and 7 at
  // 50. TrustedPacketAddresses undoes this: seeing net -1 and a point other than 0, it takes 5020
  // as the origin's net.
  if (own.point != 0) {
    h.origPoint = own.net;  // the auxiliary net at 38
    h.origNet = kPointOriginNet;
  }
  return h;
}

void WritePacketHeader(RunContext& ctx, FileHandle file, const NetAddress& destination) {
  std::array<std::uint8_t, kPacketHeaderBytes> bytes{};
  // The encoder's span has a fixed length, so an array of another size would not compile here.
  EncodePacketHeader(MakePacketHeader(ctx, destination), bytes);
  RequireIo(ctx.files().WriteBytes(file, bytes));
}
