#include <gtest/gtest.h>

#include <string>

#include "message/StoredMessageFields.h"

namespace {

template <std::size_t N>
std::string Raw(const std::array<std::uint8_t, N>& field) {
  return std::string(reinterpret_cast<const char*>(field.data()), N);
}

TEST(StoredMessageFields, EachFieldEndsInANulWithinItsWidth) {
  StoredMessage message;
  message.subject.fill('S');  // a full 72-byte subject from the base
  message.to.fill('T');
  SetFieldText(message.from, "Sysop");
  message.from[20] = 'x';     // bytes behind the NUL, as some editors leave them
  message.date.fill('9');
  CutStoredMessageFields(message);
  EXPECT_EQ(std::string(71, 'S') + '\0', Raw(message.subject));
  EXPECT_EQ(std::string(35, 'T') + '\0', Raw(message.to));
  EXPECT_EQ(std::string("Sysop") + std::string(31, '\0'), Raw(message.from));
  EXPECT_EQ(std::string(19, '9') + '\0', Raw(message.date));
}

}  // namespace
