/*
 * Translates Hudson message base records between fixed little-endian byte layouts and structs,
 * without any file access. Each decoder returns false for a span shorter than its record before it
 * touches the output, while the encoders take spans of exact size and report no failure. Attribute
 * bytes pass through the header functions raw; two table-driven functions convert them to and from
 * the FidoNet attribute word. A user record keeps its raw bytes, so it has to be decoded before it
 * is encoded back.
 */
#include "hudson/HudsonRecords.h"

#include <algorithm>

#include "foundation/LittleEndian.h"

bool DecodeHudsonInfo(std::span<const std::uint8_t> record, HudsonInfo& info) {
  if (record.size() < kHudsonInfoBytes) return false;
  const std::uint8_t* p = record.data();
  info.lowMsg = GetInt16Le(p + 0);
  info.highMsg = GetInt16Le(p + 2);
  info.totalMsgs = GetInt16Le(p + 4);
  // Boards count from 1 but the array from 0: board 3 is boardCount[2], read at 6 + 2 * 2 = 10.
  for (std::size_t b = 0; b < info.boardCount.size(); ++b) info.boardCount[b] = GetInt16Le(p + 6 + 2 * b);
  return true;
}

void EncodeHudsonInfo(const HudsonInfo& info, std::span<std::uint8_t, kHudsonInfoBytes> out) {
  std::uint8_t* p = out.data();
  PutInt16Le(p + 0, info.lowMsg);
  PutInt16Le(p + 2, info.highMsg);
  PutInt16Le(p + 4, info.totalMsgs);
  for (std::size_t b = 0; b < info.boardCount.size(); ++b) PutInt16Le(p + 6 + 2 * b, info.boardCount[b]);
}

bool DecodeHudsonIndexEntry(std::span<const std::uint8_t> record, HudsonIndexEntry& entry) {
  // Only a minimum is checked, so a caller may pass the rest of a larger buffer; the record at its
  // front is read.
  if (record.size() < kHudsonIndexBytes) return false;
  entry.msgNumber = GetInt16Le(record.data());
  entry.board = record[2];
  return true;
}

void EncodeHudsonIndexEntry(const HudsonIndexEntry& entry, std::span<std::uint8_t, kHudsonIndexBytes> out) {
  PutInt16Le(out.data(), entry.msgNumber);
  out[2] = entry.board;
}

bool DecodeHudsonToIndexEntry(std::span<const std::uint8_t> record, HudsonToIndexEntry& entry) {
  if (record.size() < kHudsonToIndexBytes) return false;
  entry.toName.Decode(record.data());
  return true;
}

void EncodeHudsonToIndexEntry(const HudsonToIndexEntry& entry,
                              std::span<std::uint8_t, kHudsonToIndexBytes> out) {
  entry.toName.Encode(out.data());
}

bool DecodeHudsonHeader(std::span<const std::uint8_t> record, HudsonHeader& h) {
  using namespace hudson_header;
  if (record.size() < kHudsonHeaderBytes) return false;
  const std::uint8_t* p = record.data();
  h.msgNumber = GetInt16Le(p + 0);
  h.prevReply = GetInt16Le(p + 2);
  h.nextReply = GetInt16Le(p + 4);
  h.timesRead = GetInt16Le(p + 6);
  // Read unsigned, so block numbers above 32767 stay positive when a file offset is computed from
  // them.
  h.startBlock = GetUInt16Le(p + 8);
  h.blockCount = GetInt16Le(p + 10);
  h.destNet = GetInt16Le(p + 12);
  h.destNode = GetInt16Le(p + 14);
  h.origNet = GetInt16Le(p + 16);
  h.origNode = GetInt16Le(p + 18);
  h.destZone = p[20];
  h.origZone = p[21];
  h.cost = GetInt16Le(p + 22);
  h.msgAttr = p[24];
  h.netAttr = p[25];
  h.board = p[26];
  // Each text takes its capacity plus a length byte: postTime fills 27 to 32, so postDate begins
  // at 33.
  h.postTime.Decode(p + kPostTime);
  h.postDate.Decode(p + kPostDate);
  h.toName.Decode(p + kToName);
  h.fromName.Decode(p + kFromName);
  h.subject.Decode(p + kSubject);
  return true;
}

void EncodeHudsonHeader(const HudsonHeader& h, std::span<std::uint8_t, kHudsonHeaderBytes> out) {
  using namespace hudson_header;
  // The fields cover all 187 bytes without a gap, so out needs no clearing beforehand.
  std::uint8_t* p = out.data();
  PutInt16Le(p + 0, h.msgNumber);
  PutInt16Le(p + 2, h.prevReply);
  PutInt16Le(p + 4, h.nextReply);
  PutInt16Le(p + 6, h.timesRead);
  PutUInt16Le(p + 8, h.startBlock);
  PutInt16Le(p + 10, h.blockCount);
  PutInt16Le(p + 12, h.destNet);
  PutInt16Le(p + 14, h.destNode);
  PutInt16Le(p + 16, h.origNet);
  PutInt16Le(p + 18, h.origNode);
  p[20] = h.destZone;
  p[21] = h.origZone;
  PutInt16Le(p + 22, h.cost);
  p[24] = h.msgAttr;
  p[25] = h.netAttr;
  p[26] = h.board;
  h.postTime.Encode(p + kPostTime);
  h.postDate.Encode(p + kPostDate);
  h.toName.Encode(p + kToName);
  h.fromName.Encode(p + kFromName);
  h.subject.Encode(p + kSubject);
}

namespace {

// Attribute word bit, msgAttr bit (or -1), netAttr bit (or -1).
struct AttributeCorrespondence {
  int wordBit;
  int msgBit;
  int netBit;
};

// Each row names a bit in exactly one of the two bytes, and both conversions rely on it: they
// shift by netBit whenever msgBit is negative. Bits without a row, such as the waiting and sent
// marks, never cross.
constexpr AttributeCorrespondence kCorrespondence[] = {
    {0, kMsgAttrPrivate, -1},         {1, -1, kNetAttrCrash},
    {4, -1, kNetAttrFileAttached},    {8, kMsgAttrLocal, -1},
    {12, -1, kNetAttrReceiptRequest}, {13, -1, kNetAttrIsReceipt},
    {14, -1, kNetAttrAuditRequest},
};

}  // namespace

std::uint16_t AttributeWordFromBase(std::uint8_t msgAttr, std::uint8_t netAttr) {
  // A msgAttr of 8 (private) with a netAttr of 8 (crash) sets word bits 0 and 1, giving 3.
  std::uint16_t word = 0;
  for (const AttributeCorrespondence& c : kCorrespondence) {
    bool on = c.msgBit >= 0 ? (msgAttr >> c.msgBit & 1) != 0 : (netAttr >> c.netBit & 1) != 0;
    if (on) word = static_cast<std::uint16_t>(word | 1u << c.wordBit);
  }
  return word;
}

void AttributeBytesFromWord(std::uint16_t word, std::uint8_t& msgAttr, std::uint8_t& netAttr) {
  // Both bytes are rebuilt from zero, so bits the word does not carry, such as kMsgAttrNetmail,
  // must be added after this call. Word 0x0101 gives msgAttr 8 + 64 = 72 and netAttr 0.
  msgAttr = 0;
  netAttr = 0;
  for (const AttributeCorrespondence& c : kCorrespondence) {
    if ((word >> c.wordBit & 1) == 0) continue;
    if (c.msgBit >= 0) {
      msgAttr = static_cast<std::uint8_t>(msgAttr | 1u << c.msgBit);
    } else {
      netAttr = static_cast<std::uint8_t>(netAttr | 1u << c.netBit);
    }
  }
}

bool DecodeHudsonUser(std::span<const std::uint8_t> record, HudsonUser& user) {
  if (record.size() < kHudsonUserBytes) return false;
  std::copy_n(record.begin(), kHudsonUserBytes, user.bytes.begin());
  user.name.Decode(record.data());
  user.credit = GetInt16Le(record.data() + 126);
  return true;
}

void EncodeHudsonUser(const HudsonUser& user, std::span<std::uint8_t, kHudsonUserBytes> out) {
  // The raw record goes first and the credit over it; in the other order the old credit would
  // replace the new one. A change to user.name is not written.
  std::copy(user.bytes.begin(), user.bytes.end(), out.begin());
  PutInt16Le(out.data() + 126, user.credit);
}

bool DecodeExportIndexEntry(std::span<const std::uint8_t> record, std::int16_t& headerRecord) {
  if (record.size() < kExportIndexBytes) return false;
  headerRecord = GetInt16Le(record.data());
  return true;
}

void EncodeExportIndexEntry(std::int16_t headerRecord, std::span<std::uint8_t, kExportIndexBytes> out) {
  PutInt16Le(out.data(), headerRecord);
}
