/*
 * Converts between the wire form of a packed message's header and its structs.
 * EncodePackedMessageHeader copies the numeric fields into a PackedMessageHead, encodes that, and
 * packs the four strings directly behind it.
 */
#include "packet/PackedMessage.h"

#include "foundation/LittleEndian.h"

namespace {

// Copies at most N - 1 bytes and then adds the NUL, so a field without a NUL is cut rather than
// overrun. The result counts the NUL: "ab" gives 3, an empty field 1.
template <std::size_t N>
std::size_t PutString(const std::array<std::uint8_t, N>& field, std::uint8_t* out) {
  std::size_t n = 0;
  while (n + 1 < N && field[n] != 0) {
    out[n] = field[n];
    ++n;
  }
  out[n] = 0;
  return n + 1;
}

}  // namespace

// The message type is decoded but not judged; checking it is up to the caller.
bool DecodePackedMessageHead(std::span<const std::uint8_t> bytes, PackedMessageHead& head) {
  if (bytes.size() < kPackedMessageHeadBytes) return false;
  const std::uint8_t* p = bytes.data();
  head.messageType = GetUInt16Le(p + 0);
  head.origNode = GetInt16Le(p + 2);
  head.destNode = GetInt16Le(p + 4);
  head.origNet = GetInt16Le(p + 6);
  head.destNet = GetInt16Le(p + 8);
  head.attribute = GetUInt16Le(p + 10);
  head.cost = GetUInt16Le(p + 12);
  return true;
}

void EncodePackedMessageHead(const PackedMessageHead& head,
                             std::span<std::uint8_t, kPackedMessageHeadBytes> out) {
  std::uint8_t* p = out.data();
  PutUInt16Le(p + 0, head.messageType);
  PutInt16Le(p + 2, head.origNode);
  PutInt16Le(p + 4, head.destNode);
  PutInt16Le(p + 6, head.origNet);
  PutInt16Le(p + 8, head.destNet);
  PutUInt16Le(p + 10, head.attribute);
  PutUInt16Le(p + 12, head.cost);
}

std::size_t EncodePackedMessageHeader(const StoredMessage& m,
                                      std::span<std::uint8_t, kPackedMessageHeaderMax> out) {
  // messageType is not assigned below, so it keeps its default of 2.
  PackedMessageHead head;
  head.origNode = m.origNode;
  head.destNode = m.destNode;
  head.origNet = m.origNet;
  head.destNet = m.destNet;
  // For example, 0x0103 is sent as 0x0003.
  head.attribute = static_cast<std::uint16_t>(m.attribute & kPackedAttributeMask);
  head.cost = m.cost;
  EncodePackedMessageHead(head, out.first<kPackedMessageHeadBytes>());
  std::size_t n = kPackedMessageHeadBytes;
  n += PutString(m.date, out.data() + n);
  n += PutString(m.to, out.data() + n);
  n += PutString(m.from, out.data() + n);
  n += PutString(m.subject, out.data() + n);
  return n;
}
