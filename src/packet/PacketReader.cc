#include "packet/PacketReader.h"

#include <algorithm>
#include <cstring>

#include "foundation/Dates.h"
#include "foundation/LittleEndian.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "message/MessageAddresses.h"
#include "message/MessageArea.h"
#include "packet/PackedMessage.h"
#include "run/PointNetMap.h"

namespace {

constexpr std::size_t kBufferBytes = kPacketReadBufferBytes;

bool SameNode(const LinkEntry& e, const NetAddress& a) {
  return (e.zone == 0 || a.zone == 0 || e.zone == a.zone) && e.net == a.net && e.node == a.node;
}

}  // namespace

PacketReader::PacketReader(const PacketReaderHandle& handle)
    : handle_(handle), buffer_(new std::uint8_t[kBufferBytes]) {}

void PacketReader::Start(FileHandle file, std::int64_t offset, const PacketOrigin& origin) {
  origin_ = origin;
  file_ = file;
  position_ = 0;
  fill_ = 0;
  fileOffset_ = offset;
  fileAtEnd_ = false;
  badType_ = 0;
  cutFields_ = 0;
}

// Reads once behind the buffered bytes, first moving the unparsed ones to
// the buffer's start when less than a block of room is left.
void PacketReader::Refill() {
  if (fileAtEnd_) return;
  if (kBufferBytes - fill_ < kPacketReadBlockBytes) {
    const std::size_t unparsed = Unparsed();
    if (unparsed > 0) std::memmove(buffer_.get(), buffer_.get() + position_, unparsed);
    fill_ = unparsed;
    position_ = 0;
  }
  std::size_t got = 0;
  ++readCalls_;
  RequireIo(handle_.files.ReadBytes(file_, std::span(buffer_.get() + fill_, kBufferBytes - fill_), got));
  if (got == 0) fileAtEnd_ = true;
  fill_ += got;
  fileOffset_ += static_cast<std::int64_t>(got);
}

// At least `n` unparsed bytes; false if the file ends first. A read may
// return fewer bytes than asked for without the file having ended.
bool PacketReader::Need(std::size_t n) {
  while (Unparsed() < n && !fileAtEnd_) Refill();
  return Unparsed() >= n;
}

// Reads a NUL-terminated string into `field`, keeping at most N - 1 bytes
// and consuming the rest up to the NUL however long it is; a cut sets
// `cutBit`. False only when the file ends before the NUL.
template <std::size_t N>
bool PacketReader::ReadString(std::array<std::uint8_t, N>& field, std::uint8_t cutBit) {
  std::size_t kept = 0;
  for (;;) {
    if (Unparsed() == 0) {
      Refill();
      if (Unparsed() == 0) return false;
    }
    const std::uint8_t* start = buffer_.get() + position_;
    const std::size_t available = Unparsed();
    const void* nul = std::memchr(start, 0, available);
    const std::size_t take =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) : available;
    const std::size_t copy = std::min(take, N - 1 - kept);
    if (copy < take) cutFields_ = static_cast<std::uint8_t>(cutFields_ | cutBit);
    std::memcpy(field.data() + kept, start, copy);
    kept += copy;
    position_ += take;
    if (nul != nullptr) {
      ++position_;
      std::memset(field.data() + kept, 0, N - kept);
      return true;
    }
  }
}

// Passes over the rest of a text that did not fit: up to its NUL or the
// file's end.
void PacketReader::SkipToNul() {
  for (;;) {
    const std::uint8_t* start = buffer_.get() + position_;
    const void* nul = std::memchr(start, 0, Unparsed());
    if (nul != nullptr) {
      position_ += static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start) + 1;
      return;
    }
    position_ = fill_;
    Refill();
    if (Unparsed() == 0) return;
  }
}

std::int32_t PacketReader::OffsetOfPosition() const {
  return static_cast<std::int32_t>(fileOffset_ - static_cast<std::int64_t>(Unparsed()));
}

PacketReadResult PacketReader::ShortPacket() {
  handle_.log.Line(4, "Short Packet");
  return PacketReadResult::Short;
}

// A type-2+ header names points that the packed messages cannot: the boss
// writes its net/node as the destination of mail for its point, a point its
// boss's net/node (or net -1) as the origin. A packet to one of our 4D point
// addresses carries mail for us, and a packet from one of our 4D point links
// carries that point's mail.
void PacketReader::TakePacketPoints(MessageRecord& m) const {
  if (!origin_.typeTwoPlus) return;
  const NetAddress& to = origin_.destination;
  if (to.point != 0 && m.destination.point == 0 && SameNode(m.destination, to) &&
      AddressInList(to.zone, to.net, to.node, to.point, handle_.settings.ownAddresses)) {
    m.destination.point = to.point;
  }
  const NetAddress& from = origin_.origin;
  if (from.point == 0 || m.origin.point != 0) return;
  const bool bossForm = SameNode(m.origin, from) || (m.origin.net == -1 && m.origin.node == from.node);
  if (!bossForm || !origin_.fromOwnPointLink) return;
  m.origin.net = from.net;
  m.origin.point = from.point;
  m.header.origNet = from.net;
}

PacketReadResult PacketReader::Read(MessageRecord& m, std::int32_t& nextOffset) {
  ResetMessage(m);
  if (!Need(2)) {
    // A packet may lack its end word; ending cleanly behind a message is its end.
    if (Unparsed() == 0) return PacketReadResult::End;
    return ShortPacket();
  }
  const std::uint16_t type = GetUInt16Le(buffer_.get() + position_);
  if (type == 0) {
    position_ += 2;
    return PacketReadResult::End;
  }
  if (type != kPackedMessageType) {
    badType_ = type;
    handle_.log.Line(4, "Packet Version incorrect in message. (" + IntToText(static_cast<std::int16_t>(type)) + ")");
    return PacketReadResult::BadType;
  }
  if (!Need(kPackedMessageHeadBytes)) return ShortPacket();
  PackedMessageHead head;
  DecodePackedMessageHead(std::span(buffer_.get() + position_, kPackedMessageHeadBytes), head);
  position_ += kPackedMessageHeadBytes;
  StoredMessage& h = m.header;
  h.origNode = head.origNode;
  h.destNode = head.destNode;
  h.origNet = head.origNet;
  h.destNet = head.destNet;
  h.attribute = head.attribute;
  h.cost = head.cost;
  cutFields_ = 0;
  if (!ReadString(h.date, kCutDate) || !ReadString(h.to, kCutTo) || !ReadString(h.from, kCutFrom) ||
      !ReadString(h.subject, kCutSubject)) {
    return ShortPacket();
  }

  // The text must end within the text window.
  std::size_t scanned = 0;
  const void* nul = nullptr;
  for (;;) {
    const std::size_t window = std::min(Unparsed(), kMessageTextBytes);
    nul = std::memchr(buffer_.get() + position_ + scanned, 0, window - scanned);
    if (nul != nullptr || window == kMessageTextBytes || fileAtEnd_) break;
    scanned = window;
    Refill();
  }
  if (nul == nullptr) {
    if (Unparsed() < kMessageTextBytes) return ShortPacket();
    handle_.log.Line(6, " - ", false);
    handle_.log.Line(4, "Message Larger than " + IntToText(static_cast<std::int16_t>(kMessageTextBytes / 1024)) +
                            "K - Ignored");
    SkipToNul();
    ResetMessage(m);
    m.skipped = true;
    nextOffset = OffsetOfPosition();
    return PacketReadResult::Skipped;
  }
  const std::uint8_t* text = buffer_.get() + position_;
  const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text);
  std::memcpy(m.text.data(), text, length);
  m.text.length = static_cast<std::uint16_t>(length);
  position_ += length + 1;
  nextOffset = OffsetOfPosition();
  m.packedSize = static_cast<std::uint16_t>(length + 1);

  const RunSettings& settings = handle_.settings;
  TakeAreaLine(m.text, m.areaTag, m.oldFormAreaTag);
  const AreaEntry* area = FindMessageArea(handle_.areas, m);
  ResolveAddresses(settings, m, area);
  TakePacketPoints(m);
  NormalizeMessageDate(h.date.data());
  FromPointNet(settings.pointNetMap, m.origin);
  // Also in ExpressPath: a packet from elsewhere must never pass for our own mail.
  const bool forged =
      AddressInList(m.origin.zone, m.origin.net, m.origin.node, m.origin.point, settings.ownAddresses);
  FromPointNet(settings.pointNetMap, m.destination);
  if (forged) {
    handle_.log.Line(4, " Packeted Message supposedly from this system!");
    m.skipped = true;
    return PacketReadResult::Forged;
  }
  return PacketReadResult::Message;
}
