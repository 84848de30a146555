/*
 * Reads and rewrites single MSGHDR.BBS records in place, and tells from a decoded header whether a
 * scan still has to take the message. Both record calls write out the held appends first, so a
 * record still in memory is on file before it is read or changed.
 */
#include "hudson/HeaderRecords.h"

#include <array>

#include "foundation/Bits.h"
#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"

void ReadHeaderRecord(const MessageBaseHandle& handle, std::int32_t record, HudsonHeader& header) {
  WriteHeldRecords(handle);
  std::array<std::uint8_t, kHudsonHeaderBytes> bytes{};
  // Record 3 starts at byte 561 (3 * 187). A record number past the last one comes back as
  // ReadPastEnd and ends the run.
  RequireIo(ReadRecordsAt(handle.files, handle.base.header, std::int64_t{record} * kHudsonHeaderBytes, bytes));
  DecodeHudsonHeader(bytes, header);
}

void WriteHeaderRecord(const MessageBaseHandle& handle, std::int32_t record, const HudsonHeader& header) {
  // A held copy of the record written later would undo the change.
  WriteHeldRecords(handle);
  std::array<std::uint8_t, kHudsonHeaderBytes> bytes{};
  EncodeHudsonHeader(header, bytes);
  RequireIo(handle.files.WriteAt(handle.base.header, std::int64_t{record} * kHudsonHeaderBytes, bytes));
}

bool EchomailWaiting(const HudsonHeader& header) {
  return !TestByteBit(header.msgAttr, kMsgAttrDeleted) && TestByteBit(header.msgAttr, kMsgAttrEchomailWaiting);
}

bool NetmailWaiting(const HudsonHeader& header) {
  return !TestByteBit(header.msgAttr, kMsgAttrDeleted) && TestByteBit(header.msgAttr, kMsgAttrNetmailWaiting);
}
