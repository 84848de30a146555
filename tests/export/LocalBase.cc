/*
 * Builds the bytes of a Hudson message base and its side files, so that tests can start from a
 * known state and read single records back. LocalEcho and LocalNet prepare messages, and
 * WriteLocalBase turns a list of them into the five MSG*.BBS files. UsersFile and IndexFile only
 * return bytes, which the caller writes where it wants them. HeaderOf and CreditOf do the reverse
 * on bytes read from disk.
 */
#include "export/LocalBase.h"

#include <array>
#include <fstream>

#include "foundation/LittleEndian.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), N);
}

}  // namespace

// Sets bits 5 and 6, so msgAttr is 0x60. Other fields keep the defaults of LocalMessage.
LocalMessage LocalEcho(std::uint8_t board, const std::string& subject, const std::string& text) {
  LocalMessage m;
  m.board = board;
  m.msgAttr = (1u << kMsgAttrEchomailWaiting) | (1u << kMsgAttrLocal);
  m.subject = subject;
  m.text = text;
  return m;
}

// The origin address stays zero, so a test can see whether the scan fills it in.
LocalMessage LocalNet(std::uint8_t board, std::uint8_t zone, std::int16_t net, std::int16_t node,
                      const std::string& from, std::int16_t cost) {
  LocalMessage m;
  m.board = board;
  m.msgAttr = (1u << kMsgAttrNetmailWaiting) | (1u << kMsgAttrNetmail) | (1u << kMsgAttrLocal);
  m.destZone = zone;
  m.destNet = net;
  m.destNode = node;
  m.from = from;
  m.to = "Joe User";
  m.subject = "Netmail";
  m.cost = cost;
  return m;
}

// Header, index and to-index records are appended in step, one of each per message, so record n
// means the same message in all three files. Existing files are replaced.
void WriteLocalBase(const std::string& directory, const std::vector<LocalMessage>& messages) {
  HudsonInfo info;
  std::string idx, toIdx, hdr, txt;
  std::int32_t blocks = 0;
  for (std::size_t n = 0; n < messages.size(); ++n) {
    const LocalMessage& m = messages[n];
    HudsonHeader h;
    h.msgNumber = static_cast<std::int16_t>(n + 1);
    h.board = m.board;
    h.msgAttr = m.msgAttr;
    h.netAttr = m.netAttr;
    h.cost = m.cost;
    h.destZone = m.destZone;
    h.origZone = m.origZone;
    h.destNet = m.destNet;
    h.destNode = m.destNode;
    h.origNet = m.origNet;
    h.origNode = m.origNode;
    h.postDate.Assign("03-05-07");
    h.postTime.Assign("13:00");
    h.toName.Assign(m.to);
    h.fromName.Assign(m.from);
    h.subject.Assign(m.subject);
    // A damaged message points 1000 blocks past the text written so far. This lies outside
    // MSGTXT.BBS as long as the messages after it add no more than 1000 blocks.
    h.startBlock = static_cast<std::uint16_t>(m.damaged ? blocks + 1000 : blocks);
    h.blockCount = static_cast<std::int16_t>(TextBlocksFor(static_cast<std::int64_t>(m.text.size())));
    // A damaged message adds no blocks, so the next one starts at the same block count, and its
    // own text is unharmed.
    if (!m.damaged) {
      // Each 256-byte block holds a length byte and up to 255 characters, the rest zero. A text of
      // 600 characters becomes three blocks of 255, 255 and 90.
      for (std::size_t at = 0; at < m.text.size(); at += 255) {
        std::string piece = m.text.substr(at, 255);
        std::string block(256, '\0');
        block[0] = static_cast<char>(piece.size());
        block.replace(1, piece.size(), piece);
        txt += block;
        ++blocks;
      }
    }
    std::array<std::uint8_t, kHudsonHeaderBytes> hb{};
    EncodeHudsonHeader(h, hb);
    hdr += Bytes(hb);
    std::array<std::uint8_t, kHudsonIndexBytes> ib{};
    EncodeHudsonIndexEntry({h.msgNumber, h.board}, ib);
    idx += Bytes(ib);
    HudsonToIndexEntry te;
    te.toName.Assign(m.to);
    std::array<std::uint8_t, kHudsonToIndexBytes> tb{};
    EncodeHudsonToIndexEntry(te, tb);
    toIdx += Bytes(tb);
    info.highMsg = h.msgNumber;
    ++info.totalMsgs;
    // Boards count from 1; a message with board 0 would index before the start of the array.
    ++info.boardCount[m.board - 1];
  }
  std::array<std::uint8_t, kHudsonInfoBytes> infoBytes{};
  EncodeHudsonInfo(info, infoBytes);
  WriteBytes(directory + "MSGINFO.BBS", Bytes(infoBytes));
  WriteBytes(directory + "MSGIDX.BBS", idx);
  WriteBytes(directory + "MSGTOIDX.BBS", toIdx);
  WriteBytes(directory + "MSGHDR.BBS", hdr);
  WriteBytes(directory + "MSGTXT.BBS", txt);
}

std::string UsersFile(const std::vector<std::pair<std::string, std::int16_t>>& users) {
  std::string bytes;
  for (std::size_t i = 0; i < users.size(); ++i) {
    std::string record(kHudsonUserBytes, '\0');
    // Fills the record before name and credit are laid over it. Offset 128 of record 1, for
    // example, holds 7 + 128 = 135.
    for (std::size_t o = 0; o < record.size(); ++o) record[o] = static_cast<char>((i * 7 + o) & 0xFF);
    const std::string& name = users[i].first;
    // A length byte, then the name. It must not exceed 125 characters, or the credit at offset 126
    // overwrites its end.
    record[0] = static_cast<char>(name.size());
    record.replace(1, name.size(), name);
    std::uint8_t credit[2];
    PutInt16Le(credit, users[i].second);
    record[126] = static_cast<char>(credit[0]);
    record[127] = static_cast<char>(credit[1]);
    bytes += record;
  }
  return bytes;
}

HudsonHeader HeaderOf(const std::string& msghdr, std::size_t n) {
  HudsonHeader h;
  // If the bytes do not reach the end of record n, the caller gets a default header and no error.
  if (msghdr.size() >= (n + 1) * kHudsonHeaderBytes) {
    DecodeHudsonHeader(std::span(reinterpret_cast<const std::uint8_t*>(msghdr.data()) + n * kHudsonHeaderBytes,
                                 kHudsonHeaderBytes),
                       h);
  }
  return h;
}

std::int16_t CreditOf(const std::string& users, std::size_t n) {
  // A missing record reads as 0, which cannot be told from a real credit of 0.
  if (users.size() < (n + 1) * kHudsonUserBytes) return 0;
  return GetInt16Le(reinterpret_cast<const std::uint8_t*>(users.data()) + n * kHudsonUserBytes + 126);
}

// Two bytes per record number, low byte first: {0, 2} gives 00 00 02 00. Higher bits are dropped,
// and -1 becomes FF FF.
std::string IndexFile(const std::vector<int>& records) {
  std::string bytes;
  for (int r : records) {
    bytes += static_cast<char>(r & 0xFF);
    bytes += static_cast<char>((r >> 8) & 0xFF);
  }
  return bytes;
}
