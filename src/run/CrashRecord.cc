/*
 * Converts the crash record to and from its fixed 262-byte layout, keeping the raw name field
 * beside the decoded name so that leftover bytes survive a round trip.
 */
#include "run/CrashRecord.h"

#include <algorithm>

#include "foundation/LittleEndian.h"

void EncodeCrashRecord(const CrashRecord& record, std::span<std::uint8_t, kCrashRecordBytes> out) {
  // The raw field goes first and the name over it: "ABC" sets bytes 0 to 3 and leaves 4 to 255 as
  // read.
  std::copy(record.nameField.begin(), record.nameField.end(), out.begin());
  std::size_t length = std::min<std::size_t>(record.packetName.size(), 255);
  out[0] = static_cast<std::uint8_t>(length);
  std::copy_n(record.packetName.begin(), length, out.begin() + 1);
  PutInt32Le(out.data() + 256, record.resumeOffset);
  out[260] = record.inProgress;
  out[261] = record.fromInbound;
}

bool DecodeCrashRecord(std::span<const std::uint8_t> bytes, CrashRecord& record) {
  if (bytes.size() < kCrashRecordBytes) return false;
  std::copy_n(bytes.begin(), 256, record.nameField.begin());
  // The length byte is at most 255, so the name ends within the 256-byte field.
  record.packetName.assign(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
  record.resumeOffset = GetInt32Le(bytes.data() + 256);
  record.inProgress = bytes[260];
  record.fromInbound = bytes[261];
  return true;
}
