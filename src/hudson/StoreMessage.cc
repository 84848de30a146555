/*
 * Appends one message to the open base. StoreMessage first sizes the text, checks the 16-bit
 * limits and probes the disk, so that a full base or disk ends the run before anything of the
 * message is appended. It then builds the header, appends text, header, to-index and index records
 * at offsets taken from the counts in memory, and advances those counts last. MSGINFO.BBS is not
 * written here; the changed flag leaves that to a later commit or close.
 */
#include "hudson/StoreMessage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "hudson/HudsonRecords.h"
#include "message/AddressLines.h"
#include "message/OwnAddress.h"
#include "run/PointNetMap.h"

namespace {

// Header fields set these limits: startBlock is unsigned 16-bit, message numbers and counts are
// signed 16-bit.
constexpr std::int32_t kMostTextBlocks = 65535;
constexpr std::int16_t kMostMessages = 32767;
constexpr AddressLineForm kStoredSeenBy{"\x01SEEN-BY:", "\r\n"};
constexpr AddressLineForm kStoredPath{"\x01PATH:", "\r\n"};

// The bytes of a NUL-terminated field, up to its first NUL and at most `most`.
template <std::size_t N>
std::string_view FieldUpToNul(const std::array<std::uint8_t, N>& field, std::size_t most) {
  std::size_t n = 0;
  while (n < N && n < most && field[n] != 0) ++n;
  return {reinterpret_cast<const char*>(field.data()), n};
}

template <std::size_t N>
void AssignCapitalized(StoredText<N>& text, std::string_view value) {
  // The cut comes first, so only the bytes that count are capitalized and the zeros behind them
  // stay.
  text.Assign(value);
  CapitalizeWords(std::span(text.chars.data(), text.length));
}

// The stored form keeps the chains as they came: in order, with repeats,
// a point as its boss's net/node.
void AppendAddressLines(std::vector<std::uint8_t>& out, const AddressLineForm& form, const LinkChain& chain) {
  FoldAddressLines(chain, form, [](const LinkEntry& e, std::int16_t& net, std::int16_t& node) {
    net = e.net;
    node = e.node;
    return true;
  }, out);
}

// Packs `parts` one after the other into full 255-character blocks, the last
// one zero-padded.
void PackBlocks(std::vector<std::uint8_t>& out, std::initializer_list<std::string_view> parts,
                std::int32_t blocks) {
  // `blocks` must be TextBlocksFor of the parts' total size, as nothing below checks the end of
  // the buffer. Refilling with zeros also removes the previous message's bytes.
  out.assign(static_cast<std::size_t>(blocks) * kHudsonTextBlockBytes, 0);
  std::size_t block = 0;
  std::size_t filled = 0;
  for (std::string_view part : parts) {
    while (!part.empty()) {
      std::uint8_t* p = out.data() + block * kHudsonTextBlockBytes;
      std::size_t n = std::min(part.size(), kTextBlockCharacters - filled);
      std::memcpy(p + 1 + filled, part.data(), n);
      filled += n;
      // Set again after each piece, since the next part may go on in the same block. Parts of 300
      // and 10 bytes give block 0 a length of 255 and block 1 first 45, then 55.
      p[0] = static_cast<std::uint8_t>(filled);
      part.remove_prefix(n);
      // After an exact fill `block` may stand one past the last block; nothing is written there,
      // because no characters are left.
      if (filled == kTextBlockCharacters) {
        ++block;
        filled = 0;
      }
    }
  }
}

void NetmailFields(const RunSettings& settings, MessageRecord& message, HudsonHeader& h) {
  h.msgAttr = static_cast<std::uint8_t>(h.msgAttr | 1u << kMsgAttrNetmail);
  // The name was capitalized before this call, so the comparison is with that form. The sysop's
  // name goes in as the settings spell it, cut to 35 bytes.
  if (h.toName.view() == "Sysop") h.toName.Assign(settings.sysopName);
  // References, not copies: what the conversions below change stays changed in the caller's
  // message.
  LinkEntry& dest = message.destination;
  LinkEntry& orig = message.origin;
  std::int16_t key =
      IsOwnPointNet(settings.ownAddresses, dest.pointNet) && dest.point > 0 ? dest.pointNet : orig.pointNet;
  // The order matters: the origin is converted with the destination's net as the first call leaves
  // it.
  ToPointNet(dest, key);
  ToPointNet(orig, dest.net);
  h.destZone = static_cast<std::uint8_t>(dest.zone & 0xFF);
  h.destNet = dest.net;
  h.destNode = dest.node;
  h.origZone = static_cast<std::uint8_t>(orig.zone & 0xFF);
  h.origNet = orig.net;
  h.origNode = orig.node;
}

void TwoDigitsOf(int value, char* out) {
  // The year word "1991" must store 91, not the "19" a plain cut leaves.
  value = (value % 100 + 100) % 100;
  // The remainder is brought into 0..99 for negative values too (-5 gives 95), so both characters
  // are digits.
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// `date` is the base's buffer, reused from message to message.
void PostDateAndTime(std::string_view dateText, std::string& date, HudsonHeader& h) {
  date.assign(dateText);
  std::string monthWord = ExtractWord(date, 2);
  // Stays January when the second word matches no month name exactly. "15 Mar 91 14:30:00" is
  // stored as date "03-15-91" and time "14:30".
  int month = 1;
  for (int m = 1; m <= 12; ++m) {
    if (monthWord == MonthName(m)) {
      month = m;
      break;
    }
  }
  std::string time = ExtractWord(date, 4);
  h.postTime.Assign(std::string_view(time).substr(0, 5));
  // Filled to the last byte with no NUL, which is why the view below gets its length explicitly.
  char text[8];
  TwoDigitsOf(month, text);
  text[2] = '-';
  TwoDigitsOf(TextToInt(ExtractWord(date, 1)), text + 3);
  text[5] = '-';
  TwoDigitsOf(TextToInt(ExtractWord(date, 3)), text + 6);
  h.postDate.Assign(std::string_view(text, 8));
}

[[noreturn]] void BaseFull(LogSink& log, const std::string& limit) {
  FatalLine(log, 3, "Message base full: " + limit + "; purge the base and run again");
}

// Needs a board already checked to be 1..200, since it indexes boardCount. Each limit ends the run
// through BaseFull, and as this comes before the first append, the base keeps what it had.
void CheckLimits(const MessageBaseHandle& handle, std::int16_t board, std::int32_t blocks) {
  const MessageBase& base = handle.base;
  LogSink& log = handle.log;
  const HudsonInfo& info = base.info;
  // With 32766 as the highest number one more message fits; at 32767 the next number would
  // overflow the field.
  if (info.highMsg >= kMostMessages) BaseFull(log, "message number 32767 is taken");
  // 65530 blocks in the file and 5 more still pass; 6 more do not.
  if (base.textBlocks + blocks > kMostTextBlocks) {
    BaseFull(log, "MSGTXT.BBS holds " + std::to_string(base.textBlocks) + " text blocks, " +
                      std::to_string(blocks) + " more pass the 65535 a header can address");
  }
  if (info.totalMsgs >= kMostMessages || base.messages >= kMostMessages) {
    BaseFull(log, "32767 messages in the base");
  }
  if (info.boardCount[static_cast<std::size_t>(board - 1)] >= kMostMessages) {
    BaseFull(log, "32767 messages on board " + std::to_string(board));
  }
}


}  // namespace

void StoreMessage(const MessageBaseHandle& handle, MessageRecord& message, std::int16_t board) {
  if (board < 1 || board > kHudsonBoards) {
    FatalLine(handle.log, 2, "Board " + std::to_string(board) + " is not a board of the message base (1 to 200)!");
  }
  MessageBase& base = handle.base;
  const RunSettings& settings = handle.settings;
  
  std::vector<std::uint8_t>& lines = base.lines;
  lines.clear();
  if (!settings.noSeenBy) AppendAddressLines(lines, kStoredSeenBy, message.seenBy);
  if (!settings.noPath) AppendAddressLines(lines, kStoredPath, message.path);
  std::string_view text = message.text.view();
  std::string_view tail = message.tail;
  // Taken after both appends, because a growing vector may move its bytes and leave an earlier
  // view dangling.
  std::string_view lineText(reinterpret_cast<const char*>(lines.data()), lines.size());
  // The three parts are packed without gaps, so they are counted as one text: 600 characters in
  // all need 3 blocks.
  std::int32_t blocks = TextBlocksFor(static_cast<std::int64_t>(text.size() + tail.size() + lines.size()));
  CheckLimits(handle, board, blocks);

  if (base.spaceProbe.empty()) base.spaceProbe = BaseFileName(settings, kSpaceProbeName);
  handle.probeSpace(base.spaceProbe);

  HudsonHeader h;
  AssignCapitalized(h.toName, FieldUpToNul(message.header.to, 35));
  AssignCapitalized(h.fromName, FieldUpToNul(message.header.from, 35));
  AssignCapitalized(h.subject, FieldUpToNul(message.header.subject, 72));
  AttributeBytesFromWord(message.header.attribute, h.msgAttr, h.netAttr);
  h.msgNumber = static_cast<std::int16_t>(base.info.highMsg + 1);
  h.board = static_cast<std::uint8_t>(board);
  // A netmail leaves the area cursor alone; for other boards the current area, if there is one, is
  // marked as having new mail.
  if (board == settings.netMailBoard) {
    NetmailFields(settings, message, h);
  } else if (handle.areas.cursor != nullptr) {
    handle.areas.cursor->newMail = true;
  }
  PostDateAndTime(FieldUpToNul(message.header.date, 20), base.dateText, h);
  // Blocks are appended, so the current count is the number of the first new one; CheckLimits
  // keeps it within 16 bits.
  h.startBlock = static_cast<std::uint16_t>(base.textBlocks);
  h.blockCount = static_cast<std::int16_t>(blocks);

  // Text first, the index record last: a kill between two writes leaves at
  // most one uncommitted message, which the next open cuts away (held
  // records keep that order; a kill loses them with their group).
  if (blocks > 0) {
    PackBlocks(base.blocks, {text, tail, lineText}, blocks);
    AppendRecords(handle, BaseRecordFile::Text, std::int64_t{base.textBlocks} * kHudsonTextBlockBytes, base.blocks);
  }
  std::array<std::uint8_t, kHudsonHeaderBytes> header{};
  EncodeHudsonHeader(h, header);
  AppendRecords(handle, BaseRecordFile::Header, std::int64_t{base.messages} * kHudsonHeaderBytes, header);
  HudsonToIndexEntry to;
  // Taken from `h` rather than from the message, so that the index also has the sysop's name where
  // NetmailFields replaced "Sysop".
  AssignCapitalized(to.toName, h.toName.view());
  std::array<std::uint8_t, kHudsonToIndexBytes> toIndex{};
  EncodeHudsonToIndexEntry(to, toIndex);
  AppendRecords(handle, BaseRecordFile::ToIndex, std::int64_t{base.messages} * kHudsonToIndexBytes, toIndex);
  std::array<std::uint8_t, kHudsonIndexBytes> index{};
  EncodeHudsonIndexEntry({h.msgNumber, h.board}, index);
  AppendRecords(handle, BaseRecordFile::Index, std::int64_t{base.messages} * kHudsonIndexBytes, index);

  // Advanced after the last append, because the offsets above are computed from the old counts.
  // The next message relies on them even while these records are still held in memory.
  ++base.messages;
  base.textBlocks += blocks;
  HudsonInfo& info = base.info;
  ++info.totalMsgs;
  info.highMsg = h.msgNumber;
  ++info.boardCount[static_cast<std::size_t>(board - 1)];
  base.infoChanged = true;
  std::string& line = base.logText;
  line.assign(" - Imported (");
  // Room enough: the highest message number, 32767, has five digits.
  char number[8];
  line.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, h.msgNumber).ptr - number));
  line += ')';
  handle.log.Line(6, line);
}
