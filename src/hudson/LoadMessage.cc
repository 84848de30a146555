/*
 * Turns a stored header and its text blocks back into the message in hand. LoadMessage empties the
 * message and the area cursor, fills the fields from the header, then checks the block range
 * against the size of MSGTXT.BBS before ReadText fetches anything. When that check fails the
 * result is false, but the names, date and attribute are already set.
 */
#include "hudson/LoadMessage.h"

#include <algorithm>
#include <array>

#include "foundation/Dates.h"
#include "foundation/Termination.h"
#include "run/AreaList.h"

namespace {

template <std::size_t N, std::size_t M>
void CopyName(const StoredText<N>& text, std::array<std::uint8_t, M>& field) {
  // Writes no NUL and leaves the bytes behind the copy alone, so the field has to be emptied
  // beforehand; LoadMessage resets the message first.
  std::string_view chars = text.view();
  std::size_t n = std::min(chars.size(), M);
  std::copy_n(chars.begin(), n, field.begin());
}

// Blocks read at a time; 64 cover the whole text buffer.
constexpr std::size_t kBlocksPerRead = 64;

void ReadText(const MessageBaseHandle& handle, MessageText& text, const HudsonHeader& header) {
  std::vector<std::uint8_t>& buffer = handle.base.blocks;
  std::int32_t left = header.blockCount;
  std::int64_t offset = std::int64_t{header.startBlock} * static_cast<std::int64_t>(kHudsonTextBlockBytes);
  while (left > 0 && text.length < kMessageTextBytes) {
    std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(left), kBlocksPerRead);
    buffer.resize(blocks * kHudsonTextBlockBytes);
    RequireIo(ReadRecordsAt(handle.files, handle.base.text, offset, buffer));
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::uint8_t* block = buffer.data() + b * kHudsonTextBlockBytes;
      std::size_t n = std::min<std::size_t>(block[0], kTextBlockCharacters);
      // Cuts at the room left: with 100 bytes free a full block gives 100, the other blocks read
      // with it give 0, and the outer loop ends.
      n = std::min(n, kMessageTextBytes - text.length);
      std::copy_n(block + 1, n, text.data() + text.length);
      text.length = static_cast<std::uint16_t>(text.length + n);
    }
    left -= static_cast<std::int32_t>(blocks);
    offset += static_cast<std::int64_t>(buffer.size());
  }
}

}  // namespace

void DateTextFromBase(const HudsonHeader& header, std::uint8_t* field) {
  std::string_view date = header.postDate.view();
  // A position behind the end of a short date reads as a blank, so a damaged date still yields a
  // field of the usual layout. "03-15-91" with "14:30" becomes "15 Mar 91 14:30:00".
  auto at = [&](std::size_t i) { return i < date.size() ? date[i] : ' '; };
  int month = 0;
  if (date.size() >= 2 && at(0) >= '0' && at(0) <= '9' && at(1) >= '0' && at(1) <= '9') {
    month = (at(0) - '0') * 10 + (at(1) - '0');
  }
  const char* name = month >= 1 && month <= 12 ? MonthName(month) : "Jan";
  std::string text;
  text.reserve(20);
  text += at(3);
  text += at(4);
  text += ' ';
  text += name;
  text += ' ';
  text += at(6);
  text += at(7);
  text += ' ';
  text += header.postTime.view();
  text += ":00";
  // At most 19 characters, so that the NUL still fits in the 20-byte field.
  std::size_t n = std::min<std::size_t>(text.size(), 19);
  std::copy_n(text.begin(), n, field);
  field[n] = 0;
}

bool LoadMessage(const MessageBaseHandle& handle, MessageRecord& message, std::int32_t record,
                 const HudsonHeader& header) {
  ResetMessage(message);
  AreaList& areas = handle.areas;
  // Cleared first, so that a message without an area does not keep the one of the message loaded
  // before it.
  areas.cursor = nullptr;
  areas.currentTag.clear();
  if ((header.msgAttr >> kMsgAttrEchomailWaiting & 1) != 0 && header.board >= 1 && header.board <= kHudsonBoards) {
    AreaEntry* area = FindAreaByBoard(areas, header.board);
    if (area != nullptr) message.areaTag = area->tag;
  }
  CopyName(header.fromName, message.header.from);
  CopyName(header.toName, message.header.to);
  CopyName(header.subject, message.header.subject);
  DateTextFromBase(header, message.header.date.data());
  message.header.attribute = AttributeWordFromBase(header.msgAttr, header.netAttr);

  // Held text blocks do not count in the file size yet; without this a message just stored would
  // seem to lie outside the file.
  WriteHeldRecords(handle);
  std::int64_t size = 0;
  RequireIo(handle.files.FileSize(handle.base.text, size));
  std::int64_t blocks = size / static_cast<std::int64_t>(kHudsonTextBlockBytes);
  // One past the last block: start 10 with 3 blocks gives 13, which needs a file of at least 13
  // whole blocks. The sum is 64-bit and cannot wrap.
  std::int64_t end = std::int64_t{header.startBlock} + header.blockCount;
  if (header.blockCount < 0 || end > blocks) {
    handle.log.Line(4, "Message base: header record " + std::to_string(record) + " (message " +
                        std::to_string(header.msgNumber) + ") names text blocks " +
                        std::to_string(header.startBlock) + " to " + std::to_string(end - 1) +
                        ", outside MSGTXT.BBS with " + std::to_string(blocks) + " blocks; message skipped");
    return false;
  }
  ReadText(handle, message.text, header);
  return true;
}
