/*
 * Cuts and zero-pads the header's four text fields in place.
 */
#include "message/StoredMessageFields.h"

namespace {

template <std::size_t N>
void CutField(std::array<std::uint8_t, N>& field) {
  // Stopping at N - 1 at the latest leaves the last byte for a NUL.
  std::size_t n = 0;
  while (n + 1 < N && field[n] != 0) ++n;
  for (std::size_t i = n; i < N; ++i) field[i] = 0;
}

}  // namespace

void CutStoredMessageFields(StoredMessage& message) {
  CutField(message.date);
  CutField(message.to);
  CutField(message.from);
  CutField(message.subject);
}
