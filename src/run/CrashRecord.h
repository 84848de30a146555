#ifndef VARNO_RUN_CRASHRECORD_H_
#define VARNO_RUN_CRASHRECORD_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The packet in progress, saved as "Varno.CRF" when a run ends inside one so
// that the next run resumes it. Little-endian, 262 bytes:
//   OFFSET SIZE FIELD
//      0   256  packetName    length byte, then up to 255 characters
//    256     4  resumeOffset  start of the packed message being processed
//    260     1  inProgress    1 while a packet is being processed
//    261     1  fromInbound   1 for the inbound and unpacking directories
struct CrashRecord {
  std::string packetName;
  std::int32_t resumeOffset = 0;
  std::uint8_t inProgress = 0;
  std::uint8_t fromInbound = 1;
  // Bytes behind the name's length are written back as they were read.
  std::array<std::uint8_t, 256> nameField{};
};

inline constexpr std::size_t kCrashRecordBytes = 262;

void EncodeCrashRecord(const CrashRecord& record, std::span<std::uint8_t, kCrashRecordBytes> out);
bool DecodeCrashRecord(std::span<const std::uint8_t> bytes, CrashRecord& record);

#endif  // VARNO_RUN_CRASHRECORD_H_
