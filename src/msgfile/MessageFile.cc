/*
 * Encodes a message into the bytes of a message file and reads such a file back into a record.
 * Encoding fills the header from a private copy of the message and adds the body behind it.
 * Reading gathers header and text first, closes the file, and only then works out area, addresses
 * and date. A failed read or close check may end the run, so the handle is closed before each
 * RequireIo.
 */
#include "msgfile/MessageFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/Dates.h"
#include "foundation/DosDate.h"
#include "foundation/Termination.h"
#include "message/MessageBody.h"
#include "message/MessageAddresses.h"
#include "message/MessageArea.h"
#include "run/PointNetMap.h"
#include "message/StoredMessageFields.h"

void EncodeMessageFile(const RunSettings& settings, Clock& clock, const MessageCopy& original, bool intl,
                       std::vector<std::uint8_t>& out) {
  // The point-net rewriting changes both addresses in place, so it gets a copy. Header and body
  // are both made from this copy and therefore agree on the rewritten addresses.
  MessageCopy copy = original;
  RewritePointNets(settings, copy.origin, copy.destination);
  StoredMessage header = copy.message->header;
  header.attribute = copy.attribute;
  header.cost = 0;
  header.replyTo = 0;
  header.nextReply = 0;
  CutStoredMessageFields(header);
  DosDateTime written = DosDateTimeOfMessageDate(header.date.data());
  header.dateWritten = written.date;
  header.timeWritten = written.time;
  DosDateTime arrived = DosDateTimeOf(clock.Now());
  header.dateArrived = arrived.date;
  header.timeArrived = arrived.time;
  header.origNet = copy.origin.net;
  header.origNode = copy.origin.node;
  header.destNet = copy.destination.net;
  header.destNode = copy.destination.node;

  // The resize reserves the header's bytes at the front, because the body is appended behind
  // whatever `out` holds.
  out.clear();
  out.resize(kStoredMessageBytes);
  EncodeStoredMessage(header, std::span<std::uint8_t, kStoredMessageBytes>(out.data(), kStoredMessageBytes));
  AppendMessageBody(settings, copy, intl, out);
}

MessageFileRead ReadMessageFile(FileSystem& files, const RunSettings& settings, AreaList& areas,
                                const std::string& path, MessageRecord& message) {
  ResetMessage(message);
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return MessageFileRead::Missing;

  std::array<std::uint8_t, kStoredMessageBytes> head{};
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, head, got);
  if (!r.ok()) {
    files.CloseFile(handle);
    RequireIo(r);
  }
  if (got < kStoredMessageBytes) {
    files.CloseFile(handle);
    return MessageFileRead::Short;
  }
  DecodeStoredMessage(head, message.header);

  // Read until the buffer is full, then look for one byte more.
  std::size_t length = 0;
  // One read may bring less than asked for. The loop ends on a full buffer, the end of the file or
  // an error, which stays in `r` until the file is closed.
  while (length < kMessageTextBytes) {
    r = files.ReadBytes(handle, std::span(message.text.data() + length, kMessageTextBytes - length), got);
    if (!r.ok() || got == 0) break;
    length += got;
  }
  // A text that fills the buffer exactly leaves `extra` at 0 and is kept; one byte more makes it 1
  // and the file is refused.
  std::uint8_t beyond = 0;
  std::size_t extra = 0;
  if (r.ok() && length == kMessageTextBytes) r = files.ReadBytes(handle, std::span(&beyond, 1), extra);
  std::int64_t size = 0;
  if (r.ok()) r = files.FileSize(handle, size);
  files.CloseFile(handle);
  RequireIo(r);
  if (extra > 0) {
    ResetMessage(message);
    return MessageFileRead::TooLarge;
  }

  // Control lines are parsed only up to the text's end: bytes behind its NUL
  // are not part of the message.
  const std::uint8_t* nul = std::find(message.text.data(), message.text.data() + length, std::uint8_t{0});
  message.text.length = static_cast<std::uint16_t>(nul - message.text.data());
  // Netmail with only control lines (attaches, requests) still needs its
  // addresses.
  TakeAreaLine(message.text, message.areaTag, message.oldFormAreaTag);
  const AreaEntry* area = FindMessageArea(areas, message);
  ResolveAddresses(settings, message, area);
  NormalizeMessageDate(message.header.date.data());
  FromPointNet(settings.pointNetMap, message.origin);
  FromPointNet(settings.pointNetMap, message.destination);
  // The field has 16 bits, so larger sizes are capped: a file of 70000 bytes is recorded as 65535,
  // not as the wrapped 4464.
  message.packedSize = static_cast<std::uint16_t>(std::min<std::int64_t>(size, 0xFFFF));
  return MessageFileRead::Read;
}
