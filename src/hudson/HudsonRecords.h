#ifndef VARNO_HUDSON_HUDSONRECORDS_H_
#define VARNO_HUDSON_HUDSONRECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "run/MessageBase.h"

// The records of the Hudson message base, shared byte for byte with the board
// software. Everything is little-endian; 16-bit fields are signed unless
// marked unsigned. Record numbers count from 0.

// A text field of capacity N: a length byte, then N character bytes of which
// the first `length` count. Decoding clamps a length byte above N to N, so a
// damaged record can never make a reader run past its field. Bytes behind
// the length are kept, so that a record read and written back is unchanged.
template <std::size_t N>
struct StoredText {
  std::uint8_t length = 0;
  std::array<std::uint8_t, N> chars{};

  std::string_view view() const {
    return {reinterpret_cast<const char*>(chars.data()), length};
  }
  // Sets the text, cut to N bytes, with zeros behind it.
  void Assign(std::string_view text) {
    length = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    chars.fill(0);
    for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<std::uint8_t>(text[i]);
  }
  void Decode(const std::uint8_t* p) {
    length = p[0] <= N ? p[0] : static_cast<std::uint8_t>(N);
    for (std::size_t i = 0; i < N; ++i) chars[i] = p[1 + i];
  }
  void Encode(std::uint8_t* p) const {
    p[0] = length;
    for (std::size_t i = 0; i < N; ++i) p[1 + i] = chars[i];
  }
};

// MSGINFO.BBS, one record:
//   OFFSET SIZE FIELD
//      0    2   lowMsg      lowest message number; carried through unchanged
//      2    2   highMsg     highest message number; the next message gets highMsg + 1
//      4    2   totalMsgs   messages in the base
//      6  400   boardCount  messages per board, board b at 6 + 2 * (b - 1)
inline constexpr std::size_t kHudsonInfoBytes = 406;
bool DecodeHudsonInfo(std::span<const std::uint8_t> record, HudsonInfo& info);
void EncodeHudsonInfo(const HudsonInfo& info, std::span<std::uint8_t, kHudsonInfoBytes> out);

// MSGIDX.BBS, one per header record and in its order:
//   OFFSET SIZE FIELD
//      0    2   msgNumber
//      2    1   board      1..200
struct HudsonIndexEntry {
  std::int16_t msgNumber = 0;
  std::uint8_t board = 0;
};
inline constexpr std::size_t kHudsonIndexBytes = 3;
bool DecodeHudsonIndexEntry(std::span<const std::uint8_t> record, HudsonIndexEntry& entry);
void EncodeHudsonIndexEntry(const HudsonIndexEntry& entry, std::span<std::uint8_t, kHudsonIndexBytes> out);

// MSGTOIDX.BBS, one per header record and in its order:
//   OFFSET SIZE FIELD
//      0   36   toName     text of capacity 35
struct HudsonToIndexEntry {
  StoredText<35> toName;
};
inline constexpr std::size_t kHudsonToIndexBytes = 36;
bool DecodeHudsonToIndexEntry(std::span<const std::uint8_t> record, HudsonToIndexEntry& entry);
void EncodeHudsonToIndexEntry(const HudsonToIndexEntry& entry,
                              std::span<std::uint8_t, kHudsonToIndexBytes> out);

// MSGHDR.BBS, one per message:
//   OFFSET SIZE FIELD
//      0    2   msgNumber
//      2    2   prevReply     reply links, 0 in imported messages
//      4    2   nextReply
//      6    2   timesRead
//      8    2   startBlock    unsigned: first text block in MSGTXT.BBS
//     10    2   blockCount    consecutive text blocks
//     12    2   destNet
//     14    2   destNode
//     16    2   origNet
//     18    2   origNode
//     20    1   destZone
//     21    1   origZone
//     22    2   cost          credits charged when the netmail is exported
//     24    1   msgAttr       kMsgAttr... bits
//     25    1   netAttr       kNetAttr... bits
//     26    1   board         1..200
//     27    6   postTime      text of capacity 5, "HH:MM"
//     33    9   postDate      text of capacity 8, "MM-DD-YY"
//     42   36   toName        text of capacity 35
//     78   36   fromName      text of capacity 35
//    114   73   subject       text of capacity 72
struct HudsonHeader {
  std::int16_t msgNumber = 0;
  std::int16_t prevReply = 0;
  std::int16_t nextReply = 0;
  std::int16_t timesRead = 0;
  std::uint16_t startBlock = 0;
  std::int16_t blockCount = 0;
  std::int16_t destNet = 0;
  std::int16_t destNode = 0;
  std::int16_t origNet = 0;
  std::int16_t origNode = 0;
  std::uint8_t destZone = 0;
  std::uint8_t origZone = 0;
  std::int16_t cost = 0;
  std::uint8_t msgAttr = 0;
  std::uint8_t netAttr = 0;
  std::uint8_t board = 0;
  StoredText<5> postTime;
  StoredText<8> postDate;
  StoredText<35> toName;
  StoredText<35> fromName;
  StoredText<72> subject;
};
inline constexpr std::size_t kHudsonHeaderBytes = 187;
namespace hudson_header {
inline constexpr std::size_t kPostTime = 27, kPostDate = 33, kToName = 42, kFromName = 78,
                             kSubject = 114;
static_assert(kSubject + 73 == kHudsonHeaderBytes);
}  // namespace hudson_header
bool DecodeHudsonHeader(std::span<const std::uint8_t> record, HudsonHeader& header);
void EncodeHudsonHeader(const HudsonHeader& header, std::span<std::uint8_t, kHudsonHeaderBytes> out);

// msgAttr bits.
inline constexpr int kMsgAttrDeleted = 0;
inline constexpr int kMsgAttrNetmailWaiting = 1;  // for the netmail scan
inline constexpr int kMsgAttrNetmail = 2;
inline constexpr int kMsgAttrPrivate = 3;
inline constexpr int kMsgAttrEchomailWaiting = 5;  // for the echomail scan
inline constexpr int kMsgAttrLocal = 6;
// netAttr bits.
inline constexpr int kNetAttrKillSent = 0;
inline constexpr int kNetAttrSent = 1;
inline constexpr int kNetAttrFileAttached = 2;
inline constexpr int kNetAttrCrash = 3;
inline constexpr int kNetAttrReceiptRequest = 4;
inline constexpr int kNetAttrAuditRequest = 5;
inline constexpr int kNetAttrIsReceipt = 6;

// The FidoNet attribute word (private bit 0, crash 1, file attached 4, local
// 8, receipt requested 12, is receipt 13, audit requested 14) from the two
// attribute bytes, every other bit 0; and the bytes from the word, every
// other bit 0.
std::uint16_t AttributeWordFromBase(std::uint8_t msgAttr, std::uint8_t netAttr);
void AttributeBytesFromWord(std::uint16_t word, std::uint8_t& msgAttr, std::uint8_t& netAttr);

// MSGTXT.BBS: text blocks, each a text of capacity 255. A message's text is
// the characters of its blockCount blocks from startBlock on; every block of
// a message written here is full except the last.
inline constexpr std::size_t kHudsonTextBlockBytes = 256;
inline constexpr std::size_t kTextBlockCharacters = 255;
// Blocks for a text of `characters` bytes (0 for none).
inline constexpr std::int32_t TextBlocksFor(std::int64_t characters) {
  return static_cast<std::int32_t>((characters + 254) / 255);
}

// USERS.BBS: this system reads the name and changes only the credit; every
// other byte is carried through as it was read.
//   OFFSET SIZE FIELD
//      0   36   name       text of capacity 35
//    126    2   credit     netmail credit
struct HudsonUser {
  StoredText<35> name;
  std::int16_t credit = 0;
  std::array<std::uint8_t, 158> bytes{};  // the record as read
};
inline constexpr std::size_t kHudsonUserBytes = 158;
bool DecodeHudsonUser(std::span<const std::uint8_t> record, HudsonUser& user);
void EncodeHudsonUser(const HudsonUser& user, std::span<std::uint8_t, kHudsonUserBytes> out);

// ECHOMAIL.BBS and NETMAIL.BBS: header record numbers marked for export.
//   OFFSET SIZE FIELD
//      0    2   headerRecord
inline constexpr std::size_t kExportIndexBytes = 2;
bool DecodeExportIndexEntry(std::span<const std::uint8_t> record, std::int16_t& headerRecord);
void EncodeExportIndexEntry(std::int16_t headerRecord, std::span<std::uint8_t, kExportIndexBytes> out);

#endif  // VARNO_HUDSON_HUDSONRECORDS_H_
