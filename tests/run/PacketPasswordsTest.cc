#include <gtest/gtest.h>

#include <string>

#include "run/PacketPasswords.h"
#include "run/ReadSettings.h"
#include "support/RunFixture.h"

namespace {

// Cuts longer text to the field's eight bytes and leaves zeros after shorter text. Text of eight
// characters or more therefore has no zero byte behind it.
PacketPassword Field(const std::string& text) {
  PacketPassword field{};
  for (std::size_t i = 0; i < text.size() && i < field.size(); ++i) field[i] = static_cast<std::uint8_t>(text[i]);
  return field;
}

NetAddress Address(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point = 0) {
  return NetAddress{zone, net, node, point};
}

class PacketPasswordsTest : public RunFixture {
 protected:
  void SetUp() override {
    // The primary zone is 3, so that a line without a zone is told apart
    // from one for zone 1.
    ParseSetting(ctx, "NODE 3:100/1", kControlFilePrefix);
    ctx.settings.passwordFile = Path("PASSWORD.LST");
    // 234/6 has no zone and takes 3 from the primary address. 3:234/7 is listed twice, first
    // without a password, and the later line must still be found. The last line holds no address
    // and must not disturb the others.
    WriteFile("PASSWORD.LST",
              "3:234/5 secret\r\n"
              "234/6 Other ; comment\r\n"
              "3:234/7\r\n"
              "3:234/7 later\r\n"
              "3:234/8 toolongpw\r\n"
              "3:234/9\r\n"
              "3:234/5.2 pointpw\r\n"
              "not an address\r\n");
  }

  bool Passes(const std::string& password, const NetAddress& origin) {
    PacketPassword field = Field(password);
    return CheckPacketPassword(ctx, field.data(), origin);
  }
};

TEST_F(PacketPasswordsTest, IncomingPackets) {
  // Zone, net, node and point must all match a listed line. "other" from 1:234/6 fails because
  // that system is not listed and an unlisted one may not send a password. The nine characters of
  // "toolongpw" can never equal an eight-byte field, so even its first eight are refused.
  const struct {
    const char* password;
    NetAddress origin;
    bool passes;
  } kCases[] = {
      {"secret", Address(3, 234, 5), true},    {"SeCrEt", Address(3, 234, 5), true},
      {"wrong", Address(3, 234, 5), false},    {"", Address(3, 234, 5), false},
      {"secret", Address(3, 234, 5, 1), false},  // a point is another system
      {"POINTPW", Address(3, 234, 5, 2), true},
      {"other", Address(3, 234, 6), true},     {"other", Address(1, 234, 6), false},
      {"", Address(3, 234, 9), true},          {"x", Address(3, 234, 9), false},
      {"LATER", Address(3, 234, 7), true},     {"", Address(3, 234, 7), false},
      {"", Address(3, 999, 1), true},          {"abc", Address(3, 999, 1), false},
      {"toolongp", Address(3, 234, 8), false},  // the field holds at most 8 characters
      // A zone of 0 is unknown: another product's packet cannot dodge its
      // sender's password by leaving the zone out.
      {"", Address(0, 234, 5), false},         {"secret", Address(0, 234, 5), true},
      {"wrong", Address(0, 234, 5), false},    {"POINTPW", Address(0, 234, 5, 2), true},
      {"", Address(0, 234, 5, 2), false},      {"", Address(0, 999, 1), true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.passes, Passes(c.password, c.origin))
        << "'" << c.password << "' from " << c.origin.zone << ":" << c.origin.net << "/" << c.origin.node << "."
        << c.origin.point;
  }
}

TEST_F(PacketPasswordsTest, AFieldWithoutAZeroByteIsReadWhole) {
  // This password fills all eight bytes, so reading must stop at the end of the field and not look
  // for a zero. EIGHTCH differs only in the last byte, which shows that this byte is compared too.
  WriteFile("PASSWORD.LST", "3:234/5 eightchr\r\n");
  EXPECT_TRUE(Passes("EIGHTCHR", Address(3, 234, 5)));
  EXPECT_FALSE(Passes("EIGHTCH", Address(3, 234, 5)));
}

TEST_F(PacketPasswordsTest, OutgoingPackets) {
  // Outgoing passwords are put in upper case and cut to eight characters, so "toolongpw" is sent
  // as TOOLONGP. A listed system without a password and an unlisted one both get a field of zeros.
  const struct {
    NetAddress destination;
    const char* password;
  } kCases[] = {
      {Address(3, 234, 5), "SECRET"},  {Address(3, 234, 6), "OTHER"},    {Address(3, 234, 7), "LATER"},
      {Address(3, 234, 8), "TOOLONGP"}, {Address(3, 234, 9), ""},        {Address(3, 999, 1), ""},
      {Address(1, 234, 5), ""},         {Address(3, 234, 5, 2), "POINTPW"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Field(c.password), PacketPasswordFor(ctx, c.destination)) << c.password;
  }
}

TEST_F(PacketPasswordsTest, WithoutAPasswordFileEverythingPasses) {
  // With no file name set there is no check at all, so even a password that nobody listed is
  // accepted; a file that is named but empty behaves differently.
  ctx.settings.passwordFile.clear();
  EXPECT_TRUE(Passes("", Address(3, 234, 5)));
  EXPECT_TRUE(Passes("anything", Address(3, 234, 5)));
  EXPECT_EQ(PacketPassword{}, PacketPasswordFor(ctx, Address(3, 234, 5)));
}

TEST_F(PacketPasswordsTest, AnEmptyFileLetsOnlyPacketsWithoutPasswordPass) {
  // Every system is unlisted now, so the empty field passes and any password is refused.
  WriteFile("PASSWORD.LST", "");
  EXPECT_TRUE(Passes("", Address(3, 234, 5)));
  EXPECT_FALSE(Passes("secret", Address(3, 234, 5)));
  EXPECT_EQ(PacketPassword{}, PacketPasswordFor(ctx, Address(3, 234, 5)));
}

TEST_F(PacketPasswordsTest, AFileThatDisappearedIsFatal) {
  ctx.settings.passwordFile = Path("gone.lst");
  // A file that is named but cannot be opened ends the run in both directions, so packets are not
  // handled as if no passwords were set. The two log texts differ only by the dash.
  EXPECT_EQ(209, TerminationOf([&] { Passes("", Address(3, 234, 5)); }));
  EXPECT_EQ(209, TerminationOf([&] { PacketPasswordFor(ctx, Address(3, 234, 5)); }));
  EXPECT_EQ((std::vector<std::string>{"* Password File Disappeared - (" + Path("gone.lst") + ")",
                                      "* Password File Disappeared (" + Path("gone.lst") + ")"}),
            LogEntries());
}

}  // namespace
