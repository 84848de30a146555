#ifndef VARNO_IMPORT_CRASHMARK_H_
#define VARNO_IMPORT_CRASHMARK_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The side file beside "Varno.CRF": the boot that wrote the crash record,
// and the message a resume is trying once more. Little-endian, 324 bytes:
//   OFFSET SIZE FIELD
//      0    64  bootId        length byte, then up to 63 characters
//     64   256  packetName    length byte, then up to 255; empty: no mark
//    320     4  resumeOffset  offset of the marked message
struct CrashMark {
  std::string bootId;
  std::string packetName;
  std::int32_t resumeOffset = 0;
};

inline constexpr std::size_t kCrashMarkBytes = 324;
inline constexpr std::size_t kCrashMarkBootIdBytes = 64;

// Longer texts are cut to their fields.
void EncodeCrashMark(const CrashMark& mark, std::span<std::uint8_t, kCrashMarkBytes> out);
// False if there are fewer bytes than a record or a length runs past its field.
bool DecodeCrashMark(std::span<const std::uint8_t> bytes, CrashMark& mark);

#endif  // VARNO_IMPORT_CRASHMARK_H_
