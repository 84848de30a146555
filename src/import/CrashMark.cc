/*
 * Converts a crash mark to and from its fixed-size record, both directions working from the same
 * offsets, with each text held as a length byte and its characters.
 */
#include "import/CrashMark.h"

#include <algorithm>

#include "foundation/LittleEndian.h"

namespace {

constexpr std::size_t kNameOffset = 64;
constexpr std::size_t kNameBytes = 256;
constexpr std::size_t kOffsetOffset = 320;
static_assert(kOffsetOffset + 4 == kCrashMarkBytes);

void PutText(std::uint8_t* field, std::size_t width, const std::string& text) {
  // One byte of the width goes to the length, so a 300-character name in a 256-byte field keeps
  // 255 characters, the largest length its byte can hold.
  std::size_t length = std::min(text.size(), width - 1);
  field[0] = static_cast<std::uint8_t>(length);
  std::copy_n(text.begin(), length, field + 1);
}

bool GetText(const std::uint8_t* field, std::size_t width, std::string& text) {
  if (field[0] >= width) return false;
  text.assign(field + 1, field + 1 + field[0]);
  return true;
}

}  // namespace

void EncodeCrashMark(const CrashMark& mark, std::span<std::uint8_t, kCrashMarkBytes> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  PutText(out.data(), kCrashMarkBootIdBytes, mark.bootId);
  PutText(out.data() + kNameOffset, kNameBytes, mark.packetName);
  PutInt32Le(out.data() + kOffsetOffset, mark.resumeOffset);
}

bool DecodeCrashMark(std::span<const std::uint8_t> bytes, CrashMark& mark) {
  if (bytes.size() < kCrashMarkBytes) return false;
  // From here on a false return may leave mark partly filled, since bootId is assigned before the
  // name's length is checked.
  if (!GetText(bytes.data(), kCrashMarkBootIdBytes, mark.bootId)) return false;
  if (!GetText(bytes.data() + kNameOffset, kNameBytes, mark.packetName)) return false;
  mark.resumeOffset = GetInt32Le(bytes.data() + kOffsetOffset);
  return true;
}
