/*
 * Converts the fixed 190-byte message header between its stored bytes and a StoredMessage.
 * Decoding and encoding go through the same table of offsets, so a field moved there moves in both
 * directions. Text fields are copied as raw bytes and numbers go through the little-endian
 * helpers, which keeps the layout independent of the struct's padding and the host's byte order.
 * Neither direction looks for a NUL or checks a value's range.
 */
#include "run/StoredMessage.h"

#include <algorithm>

#include "foundation/LittleEndian.h"

namespace {

constexpr std::size_t kFromAt = 0;
constexpr std::size_t kToAt = 36;
constexpr std::size_t kSubjectAt = 72;
constexpr std::size_t kDateAt = 144;
constexpr std::size_t kTimesReadAt = 164;
constexpr std::size_t kDestNodeAt = 166;
constexpr std::size_t kOrigNodeAt = 168;
constexpr std::size_t kCostAt = 170;
constexpr std::size_t kOrigNetAt = 172;
constexpr std::size_t kDestNetAt = 174;
constexpr std::size_t kDateWrittenAt = 176;
constexpr std::size_t kTimeWrittenAt = 178;
constexpr std::size_t kDateArrivedAt = 180;
constexpr std::size_t kTimeArrivedAt = 182;
constexpr std::size_t kReplyToAt = 184;
constexpr std::size_t kAttributeAt = 186;
constexpr std::size_t kNextReplyAt = 188;
// Ties the text offsets to the field widths: 0 + 36 = 36, 36 + 36 = 72, 72 + 72 = 144, 144 + 20 =
// 164. Changing a width without its offsets stops the build.
static_assert(kToAt == kFromAt + kFromBytes && kSubjectAt == kToAt + kToBytes &&
              kDateAt == kSubjectAt + kSubjectBytes && kTimesReadAt == kDateAt + kDateBytes);
// The last two-byte field starts at 188 and must end exactly at 190.
static_assert(kNextReplyAt + 2 == kStoredMessageBytes);

// Takes the width from the array type and reads that many bytes unchecked, so the caller must have
// tested the length first.
template <std::size_t N>
void GetField(const std::uint8_t* p, std::array<std::uint8_t, N>& field) {
  std::copy(p, p + N, field.begin());
}

}  // namespace

bool DecodeStoredMessage(std::span<const std::uint8_t> bytes, StoredMessage& m) {
  // This one test covers every read below and comes before the first write to the message. Bytes
  // beyond the header are allowed and ignored, so a whole message file can be passed.
  if (bytes.size() < kStoredMessageBytes) return false;
  const std::uint8_t* p = bytes.data();
  GetField(p + kFromAt, m.from);
  GetField(p + kToAt, m.to);
  GetField(p + kSubjectAt, m.subject);
  GetField(p + kDateAt, m.date);
  m.timesRead = GetUInt16Le(p + kTimesReadAt);
  m.destNode = GetInt16Le(p + kDestNodeAt);
  m.origNode = GetInt16Le(p + kOrigNodeAt);
  m.cost = GetUInt16Le(p + kCostAt);
  m.origNet = GetInt16Le(p + kOrigNetAt);
  m.destNet = GetInt16Le(p + kDestNetAt);
  m.dateWritten = GetUInt16Le(p + kDateWrittenAt);
  m.timeWritten = GetUInt16Le(p + kTimeWrittenAt);
  m.dateArrived = GetUInt16Le(p + kDateArrivedAt);
  m.timeArrived = GetUInt16Le(p + kTimeArrivedAt);
  m.replyTo = GetUInt16Le(p + kReplyToAt);
  m.attribute = GetUInt16Le(p + kAttributeAt);
  m.nextReply = GetUInt16Le(p + kNextReplyAt);
  return true;
}

// The span's fixed extent guarantees the room, so there is no length test and no failure result.
void EncodeStoredMessage(const StoredMessage& m, std::span<std::uint8_t, kStoredMessageBytes> out) {
  std::uint8_t* p = out.data();
  std::copy(m.from.begin(), m.from.end(), p + kFromAt);
  std::copy(m.to.begin(), m.to.end(), p + kToAt);
  std::copy(m.subject.begin(), m.subject.end(), p + kSubjectAt);
  std::copy(m.date.begin(), m.date.end(), p + kDateAt);
  PutUInt16Le(p + kTimesReadAt, m.timesRead);
  PutInt16Le(p + kDestNodeAt, m.destNode);
  PutInt16Le(p + kOrigNodeAt, m.origNode);
  PutUInt16Le(p + kCostAt, m.cost);
  PutInt16Le(p + kOrigNetAt, m.origNet);
  PutInt16Le(p + kDestNetAt, m.destNet);
  PutUInt16Le(p + kDateWrittenAt, m.dateWritten);
  PutUInt16Le(p + kTimeWrittenAt, m.timeWritten);
  PutUInt16Le(p + kDateArrivedAt, m.dateArrived);
  PutUInt16Le(p + kTimeArrivedAt, m.timeArrived);
  PutUInt16Le(p + kReplyToAt, m.replyTo);
  PutUInt16Le(p + kAttributeAt, m.attribute);
  PutUInt16Le(p + kNextReplyAt, m.nextReply);
}
