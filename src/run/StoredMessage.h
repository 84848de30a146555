#ifndef VARNO_RUN_STOREDMESSAGE_H_
#define VARNO_RUN_STOREDMESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The message header of the message in hand and the head of every *.MSG
// file. Little-endian, 190 bytes:
//   OFFSET SIZE FIELD
//      0    36  from           NUL-terminated
//     36    36  to             NUL-terminated
//     72    72  subject        NUL-terminated
//    144    20  date           NUL-terminated date text
//    164     2  timesRead
//    166     2  destNode
//    168     2  origNode
//    170     2  cost
//    172     2  origNet
//    174     2  destNet
//    176     2  dateWritten    DOS packed date, then
//    178     2  timeWritten      DOS packed time
//    180     2  dateArrived    the same for the moment of writing
//    182     2  timeArrived
//    184     2  replyTo
//    186     2  attribute
//    188     2  nextReply
// The name fields are kept byte for byte: bytes behind the NUL survive a
// decode and encode.
inline constexpr std::size_t kFromBytes = 36;
inline constexpr std::size_t kToBytes = 36;
inline constexpr std::size_t kSubjectBytes = 72;
inline constexpr std::size_t kDateBytes = 20;

struct StoredMessage {
  std::array<std::uint8_t, kFromBytes> from{};
  std::array<std::uint8_t, kToBytes> to{};
  std::array<std::uint8_t, kSubjectBytes> subject{};
  std::array<std::uint8_t, kDateBytes> date{};
  std::uint16_t timesRead = 0;
  std::int16_t destNode = 0;
  std::int16_t origNode = 0;
  std::uint16_t cost = 0;
  std::int16_t origNet = 0;
  std::int16_t destNet = 0;
  std::uint16_t dateWritten = 0;
  std::uint16_t timeWritten = 0;
  std::uint16_t dateArrived = 0;
  std::uint16_t timeArrived = 0;
  std::uint16_t replyTo = 0;
  std::uint16_t attribute = 0;
  std::uint16_t nextReply = 0;
};

inline constexpr std::size_t kStoredMessageBytes = 190;

// False (and `message` untouched) if fewer than 190 bytes are given.
bool DecodeStoredMessage(std::span<const std::uint8_t> bytes, StoredMessage& message);
// Writes all 190 bytes.
void EncodeStoredMessage(const StoredMessage& message, std::span<std::uint8_t, kStoredMessageBytes> out);

// The text of a NUL-terminated field: up to its first NUL, or the whole
// field if it has none.
template <std::size_t N>
std::string FieldText(const std::array<std::uint8_t, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

// Sets a field to `text` cut to N - 1 bytes, the rest zero.
template <std::size_t N>
void SetFieldText(std::array<std::uint8_t, N>& field, std::string_view text) {
  field.fill(0);
  for (std::size_t i = 0; i < text.size() && i + 1 < N; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
}

#endif  // VARNO_RUN_STOREDMESSAGE_H_
