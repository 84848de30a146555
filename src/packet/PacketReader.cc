#include "packet/PacketReader.h"

#include <cstring>

#include "foundation/Dates.h"
#include "foundation/LittleEndian.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "packet/PackedMessage.h"
#include "run/Log.h"
#include "message/MessageAddresses.h"
#include "message/MessageArea.h"
#include "run/PointNetMap.h"

namespace {

// Moves the unparsed bytes to the buffer's start and fills the space behind
// them from the file.
void Refill(RunContext& ctx, PacketReader& r) {
  std::uint8_t* buffer = ctx.message.text.data();
  std::size_t unparsed = static_cast<std::size_t>(r.fill - r.position);
  if (r.position > 0 && unparsed > 0) std::memmove(buffer, buffer + r.position, unparsed);
  r.fill = static_cast<std::uint16_t>(unparsed);
  r.position = 0;
  if (r.fileAtEnd || r.fill == kMessageTextBytes) return;
  std::size_t got = 0;
  RequireIo(ctx.files().ReadBytes(r.file, std::span(buffer + r.fill, kMessageTextBytes - r.fill), got));
  if (got == 0) r.fileAtEnd = true;
  r.fill = static_cast<std::uint16_t>(r.fill + got);
  r.fileOffset += static_cast<std::int64_t>(got);
}

std::size_t Unparsed(const PacketReader& r) { return static_cast<std::size_t>(r.fill - r.position); }

// At least `n` unparsed bytes, refilling if needed; false if the file ends first.
bool Need(RunContext& ctx, PacketReader& r, std::size_t n) {
  // A read may return fewer bytes than asked for without the file having ended.
  while (Unparsed(r) < n && !r.fileAtEnd) Refill(ctx, r);
  return Unparsed(r) >= n;
}

// Reads a NUL-terminated string into `field`, keeping at most N - 1 bytes
// and consuming the rest up to the NUL however long it is; a cut sets
// `cutBit` in r.cutFields. False only when the file ends before the NUL.
template <std::size_t N>
bool ReadString(RunContext& ctx, PacketReader& r, std::array<std::uint8_t, N>& field, std::uint8_t cutBit) {
  const std::uint8_t* buffer = ctx.message.text.data();
  std::size_t kept = 0;
  for (;;) {
    if (r.position >= r.fill) {
      Refill(ctx, r);
      if (r.fill == 0) return false;
    }
    const std::uint8_t* start = buffer + r.position;
    std::size_t available = Unparsed(r);
    const void* nul = std::memchr(start, 0, available);
    std::size_t take = nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) : available;
    std::size_t copy = std::min(take, N - 1 - kept);
    if (copy < take) r.cutFields = static_cast<std::uint8_t>(r.cutFields | cutBit);
    std::memcpy(field.data() + kept, start, copy);
    kept += copy;
    r.position = static_cast<std::uint16_t>(r.position + take);
    if (nul != nullptr) {
      r.position = static_cast<std::uint16_t>(r.position + 1);
      std::memset(field.data() + kept, 0, N - kept);
      return true;
    }
  }
}

std::int32_t OffsetOfPosition(const PacketReader& r) {
  return static_cast<std::int32_t>(r.fileOffset - static_cast<std::int64_t>(Unparsed(r)));
}

PacketReadResult ShortPacket(RunContext& ctx) {
  LogLine(ctx, 4, "Short Packet");
  return PacketReadResult::Short;
}

// Passes over the rest of a text that did not fit: up to its NUL or the
// file's end.
void SkipToNul(RunContext& ctx, PacketReader& r) {
  const std::uint8_t* buffer = ctx.message.text.data();
  r.position = r.fill;
  for (;;) {
    Refill(ctx, r);
    if (r.fill == 0) return;
    const void* nul = std::memchr(buffer, 0, r.fill);
    if (nul != nullptr) {
      r.position = static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(nul) - buffer + 1);
      return;
    }
    r.position = r.fill;
  }
}

bool SameNode(const LinkEntry& e, const NetAddress& a) {
  return (e.zone == 0 || a.zone == 0 || e.zone == a.zone) && e.net == a.net && e.node == a.node;
}

// A type-2+ header names points that the packed messages cannot: the boss
// writes its net/node as the destination of mail for its point, a point its
// boss's net/node (or net -1) as the origin. A packet to one of our 4D point
// addresses carries mail for us, and a packet from one of our 4D point links
// carries that point's mail.
void TakePacketPoints(RunContext& ctx, MessageRecord& m) {
  const InboundState& in = ctx.inbound;
  if (!in.packetTypeTwoPlus) return;
  const NetAddress& to = in.packetDestination;
  if (to.point != 0 && m.destination.point == 0 && SameNode(m.destination, to) &&
      AddressInList(to.zone, to.net, to.node, to.point, ctx.settings.ownAddresses)) {
    m.destination.point = to.point;
  }
  const NetAddress& from = in.packetOrigin;
  if (from.point == 0 || m.origin.point != 0) return;
  const bool bossForm = SameNode(m.origin, from) || (m.origin.net == -1 && m.origin.node == from.node);
  if (!bossForm || !in.packetFromOwnPointLink) return;
  m.origin.net = from.net;
  m.origin.point = from.point;
  m.header.origNet = from.net;
}

}  // namespace

void StartPacketReader(PacketReader& reader, FileHandle file, std::int64_t offset) {
  reader = PacketReader{};
  reader.file = file;
  reader.fileOffset = offset;
}

PacketReadResult ReadPackedMessage(RunContext& ctx, PacketReader& r, std::int32_t& nextOffset) {
  MessageRecord& m = ctx.message;
  ResetMessage(m);
  if (!Need(ctx, r, 2)) {
    // A packet may lack its end word; ending cleanly behind a message is its end.
    if (Unparsed(r) == 0) return PacketReadResult::End;
    return ShortPacket(ctx);
  }
  const std::uint8_t* buffer = m.text.data();
  std::uint16_t type = GetUInt16Le(buffer + r.position);
  if (type == 0) {
    r.position = static_cast<std::uint16_t>(r.position + 2);
    return PacketReadResult::End;
  }
  if (type != kPackedMessageType) {
    r.badType = type;
    LogLine(ctx, 4, "Packet Version incorrect in message. (" + IntToText(static_cast<std::int16_t>(type)) + ")");
    return PacketReadResult::BadType;
  }
  if (!Need(ctx, r, kPackedMessageHeadBytes)) return ShortPacket(ctx);
  PackedMessageHead head;
  DecodePackedMessageHead(std::span(buffer + r.position, kPackedMessageHeadBytes), head);
  r.position = static_cast<std::uint16_t>(r.position + kPackedMessageHeadBytes);
  StoredMessage& h = m.header;
  h.origNode = head.origNode;
  h.destNode = head.destNode;
  h.origNet = head.origNet;
  h.destNet = head.destNet;
  h.attribute = head.attribute;
  h.cost = head.cost;
  r.cutFields = 0;
  if (!ReadString(ctx, r, h.date, kCutDate) || !ReadString(ctx, r, h.to, kCutTo) ||
      !ReadString(ctx, r, h.from, kCutFrom) || !ReadString(ctx, r, h.subject, kCutSubject)) {
    return ShortPacket(ctx);
  }

  // The text: from the buffer's start, reading on until its NUL or a full buffer.
  Refill(ctx, r);
  std::size_t scanned = 0;
  const void* nul = nullptr;
  for (;;) {
    nul = std::memchr(buffer + scanned, 0, r.fill - scanned);
    if (nul != nullptr || r.fill == kMessageTextBytes || r.fileAtEnd) break;
    scanned = r.fill;
    Refill(ctx, r);
  }
  if (nul == nullptr) {
    if (r.fill < kMessageTextBytes) return ShortPacket(ctx);
    LogLine(ctx, 6, " - ", false);
    LogLine(ctx, 4, "Message Larger than " + IntToText(static_cast<std::int16_t>(kMessageTextBytes / 1024)) +
                        "K - Ignored");
    SkipToNul(ctx, r);
    ResetMessage(m);
    m.skipped = true;
    nextOffset = OffsetOfPosition(r);
    return PacketReadResult::Skipped;
  }
  std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buffer);
  m.text.length = static_cast<std::uint16_t>(length);
  r.position = static_cast<std::uint16_t>(length + 1);
  nextOffset = OffsetOfPosition(r);
  m.packedSize = static_cast<std::uint16_t>(length + 1);

  TakeAreaLine(m.text, m.areaTag, m.oldFormAreaTag);
  const AreaEntry* area = FindMessageArea(ctx.areas, m);
  ResolveAddresses(ctx, m, area);
  TakePacketPoints(ctx, m);
  NormalizeMessageDate(h.date.data());
  FromPointNet(ctx, m.origin);
  // Also in ExpressPath: a packet from elsewhere must never pass for our own mail.
  bool forged = AddressInList(m.origin.zone, m.origin.net, m.origin.node, m.origin.point, ctx.settings.ownAddresses);
  FromPointNet(ctx, m.destination);
  if (forged) {
    LogLine(ctx, 4, " Packeted Message supposedly from this system!");
    m.skipped = true;
    return PacketReadResult::Forged;
  }
  return PacketReadResult::Message;
}
