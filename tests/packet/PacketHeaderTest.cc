/*
 * Checks the packet header in both directions: MakePacketHeader and EncodePacketHeader build the
 * bytes for a link, DecodePacketHeader and TrustedPacketAddresses turn bytes back into addresses.
 * The expected values are given as byte offsets, so encoder and decoder cannot agree on a common
 * mistake unnoticed. Two layouts are covered, the one of product 53 with points at 38 and 40, and
 * type 2+ with a capability word at 44. Which one is written depends on the list of type 2+ links;
 * which one is believed depends on the bytes.
 */
#include "packet/PacketHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/RunFixture.h"

namespace {

using Bytes = std::array<std::uint8_t, kPacketHeaderBytes>;

// Words are stored low byte first, and the shift binds tighter than the |. `at` + 1 must lie
// inside the array, which operator[] does not check.
std::uint16_t WordAt(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
void SetWord(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::string Text(const NetAddress& a) { return AddressText(a); }

// A header as another tosser writes it: origin 2:200/207.5, destination
// 2:200/100, type 2+ with the capability word 0x0001 at 44 and its swapped
// copy at 40.
Bytes TypeTwoPlusBytes(std::uint8_t product) {
  // Everything not set below stays 0.
  Bytes b{};
  SetWord(b, 0, 207);
  SetWord(b, 2, 100);
  SetWord(b, 18, 2);
  SetWord(b, 20, 200);
  SetWord(b, 22, 200);
  b[24] = product;
  SetWord(b, 34, 2);
  SetWord(b, 36, 2);
  // Stored low byte first, this puts 00 01 at 40, which is the word at 44 (01 00) with its bytes
  // swapped.
  SetWord(b, 40, 0x0100);
  SetWord(b, 44, 0x0001);
  SetWord(b, 46, 2);
  SetWord(b, 48, 2);
  SetWord(b, 50, 5);
  SetWord(b, 52, 0);
  return b;
}

class PacketHeaderTest : public RunFixture {
 protected:
  // The two own addresses differ in zone, net and point, so a header made from the wrong one is
  // noticed: 1:100/1 and the point 2:345/1.3.
  PacketHeaderTest() {
    LinkEntry& own = AddLinkEntry(ctx.settings.ownAddresses);
    own = LinkEntry{1, 100, 1, 0, 0, false, 0};
    LinkEntry& own2 = AddLinkEntry(ctx.settings.ownAddresses);
    own2 = LinkEntry{2, 345, 1, 3, 0, false, 0};
  }
};

TEST_F(PacketHeaderTest, WrittenHeaderCarriesTheDestinationAtItsOffsets) {
  // The header counts months from 0 and the clock from 1; January shows the difference, as 1 must
  // become 0.
  ClockReading january = clock.Now();
  january.month = 1;
  clock.Set(january);
  Bytes b{};
  // A byte that the encoder leaves out would still read EE.
  b.fill(0xEE);
  EncodePacketHeader(MakePacketHeader(ctx, NetAddress{2, 345, 6, 7}), b);
  EXPECT_EQ(1, WordAt(b, 0));     // own node chosen for zone 2, net 345
  EXPECT_EQ(6, WordAt(b, 2));
  EXPECT_EQ(2007, WordAt(b, 4));
  EXPECT_EQ(0, WordAt(b, 6));     // January
  EXPECT_EQ(5, WordAt(b, 8));
  EXPECT_EQ(14, WordAt(b, 10));
  EXPECT_EQ(2, WordAt(b, 12));
  EXPECT_EQ(33, WordAt(b, 14));
  EXPECT_EQ(0, WordAt(b, 16));
  EXPECT_EQ(2, WordAt(b, 18));
  EXPECT_EQ(345, WordAt(b, 20));
  EXPECT_EQ(345, WordAt(b, 22));
  EXPECT_EQ(53, b[24]);
  EXPECT_EQ(1, b[25]);
  for (std::size_t i = 26; i < 34; ++i) EXPECT_EQ(0, b[i]) << i;  // no password listed
  EXPECT_EQ(2, WordAt(b, 34));
  EXPECT_EQ(2, WordAt(b, 36));
  EXPECT_EQ(3, WordAt(b, 38));
  EXPECT_EQ(7, WordAt(b, 40));
  // Includes the capability word at 44: with 0 there, the header does not claim to be type 2+.
  for (std::size_t i = 42; i < 58; ++i) EXPECT_EQ(0, b[i]) << i;
}

TEST_F(PacketHeaderTest, LinksMarkedTypeTwoPlusGetTheFsc0039Fields) {
  // The list decides the layout for each destination; 2:345/7, used at the end, is not on it.
  AddLinkEntry(ctx.settings.pkt2PlusLinks) = LinkEntry{2, 345, 6, 0, 0, false, 0};
  AddLinkEntry(ctx.settings.pkt2PlusLinks) = LinkEntry{1, 100, 1, 9, 0, false, 0};
  // The word at 20 depends on our own point. As 2:345/1.3 it is 0xFFFF and net 345 moves to 38; as
  // 1:100/1, which has no point, net 100 stays at 20 and 38 is 0.
  const struct {
    NetAddress to;
    std::vector<std::pair<std::size_t, std::uint16_t>> words;  // offset, word
    const char* origin;
  } kCases[] = {
      // From our point 2:345/1.3: origin net -1 with the real net at 38.
      {{2, 345, 6, 0},
       {{0, 1}, {2, 6}, {20, 0xFFFF}, {22, 345}, {34, 2}, {36, 2}, {38, 345}, {40, 0x0100}, {44, 1},
        {46, 2}, {48, 2}, {50, 3}, {52, 0}},
       "2:345/1.3"},
      // From our node 1:100/1 to a point of ours.
      {{1, 100, 1, 9},
       {{0, 1}, {2, 1}, {20, 100}, {22, 100}, {34, 1}, {36, 1}, {38, 0}, {40, 0x0100}, {44, 1},
        {46, 1}, {48, 1}, {50, 0}, {52, 9}},
       "1:100/1.0"},
  };
  for (const auto& c : kCases) {
    Bytes b{};
    EncodePacketHeader(MakePacketHeader(ctx, c.to), b);
    EXPECT_EQ(0xFE, b[24]);
    EXPECT_EQ(0, b[42]);
    for (const auto& [at, word] : c.words) EXPECT_EQ(word, WordAt(b, at)) << Text(c.to) << " at " << at;
    // Decoding has to undo the substitution: the origin must show net 345 again and not -1.
    PacketHeader h;
    ASSERT_TRUE(DecodePacketHeader(b, h));
    PacketAddresses a = TrustedPacketAddresses(h);
    EXPECT_TRUE(a.typeTwoPlus);
    EXPECT_EQ(c.origin, Text(a.origin));
    EXPECT_EQ(Text(c.to), Text(a.destination));
  }
  // An unmarked link keeps the old header.
  Bytes b{};
  EncodePacketHeader(MakePacketHeader(ctx, NetAddress{2, 345, 7, 0}), b);
  EXPECT_EQ(53, b[24]);
  // Here 38 holds our point 3 again, where the type 2+ header above had the net.
  EXPECT_EQ(3, WordAt(b, 38));
  EXPECT_EQ(0, WordAt(b, 44));
}

TEST_F(PacketHeaderTest, WriteGoesOutInOneWriteWithThePassword) {
  // The password is listed in small letters and must reach the header in capitals, padded with
  // NULs to eight bytes.
  WriteFile("PASSWORD.CTL", "2:345/6.7 secret\r\n");
  ctx.settings.passwordFile = Path("PASSWORD.CTL");
  FileHandle f;
  ASSERT_TRUE(files.CreateFile(Path("out.pkt"), f).ok());
  WritePacketHeader(ctx, f, NetAddress{2, 345, 6, 7});
  files.CloseFile(f);
  std::string bytes = ReadFile("out.pkt");
  ASSERT_EQ(kPacketHeaderBytes, bytes.size());
  // The length is given because the string would otherwise end at the first NUL.
  EXPECT_EQ(std::string("SECRET\0\0", 8), bytes.substr(26, 8));
}

// The field itself keeps letter case, as "abc" shows, and cuts off after eight characters. A full
// field has no NUL at its end, so reading must also stop after eight bytes.
TEST(PacketHeader, PasswordFieldForms) {
  PacketHeader h;
  SetPacketPasswordText(h, "ABCDEFGH");
  EXPECT_EQ((PacketPassword{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), h.password);
  EXPECT_EQ("ABCDEFGH", PacketPasswordText(h));
  SetPacketPasswordText(h, "ABCDEFGHIJ");
  EXPECT_EQ("ABCDEFGH", PacketPasswordText(h));
  SetPacketPasswordText(h, "abc");
  EXPECT_EQ((PacketPassword{'a', 'b', 'c', 0, 0, 0, 0, 0}), h.password);
  EXPECT_EQ("abc", PacketPasswordText(h));
  h.password = {'x', 0, 'y', 0, 0, 0, 0, 0};  // bytes behind the NUL do not count
  EXPECT_EQ("x", PacketPasswordText(h));
}

TEST(PacketHeader, DecodeEncodeRoundTripAndShortInput) {
  Bytes b{};
  // Each byte gets a value of its own, so a field that is swapped, shifted or dropped breaks the
  // comparison of b and out. The node at 0 comes from 80 81 and reads 0x8180, the type at 18 from
  // 92 93 and reads 0x9392.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x80 + i);
  PacketHeader h;
  ASSERT_TRUE(DecodePacketHeader(b, h));
  EXPECT_EQ(static_cast<std::int16_t>(0x8180), h.origNode);  // signed, from bytes >= 0x80
  EXPECT_EQ(0x9392, h.packetType);
  EXPECT_EQ(0x98, h.productCode);
  Bytes out{};
  EncodePacketHeader(h, out);
  EXPECT_EQ(b, out);
  // Every length below a full header must be refused, the empty one included.
  for (std::size_t n = 0; n < kPacketHeaderBytes; ++n) {
    EXPECT_FALSE(DecodePacketHeader(std::span(b).first(n), h)) << n;
  }
}

TEST(PacketHeader, TrustedAddressesByProductAndCapability) {
  // The capability word is looked at first: type 2+ holds if bit 0 at 44 is set and 40 carries the
  // swapped copy, and the points then come from 50 and 52. Otherwise product 53 gives meaning to
  // 34..41. For other products zone and point stay 0, and only net and node are used.
  const struct {
    const char* name;
    Bytes bytes;
    const char* origin;
    const char* destination;
    bool twoPlus;
  } kCases[] = {
      // Ours: zones and points at 34..41.
      {"product 53", [] {
         Bytes b{};
         SetWord(b, 0, 3); SetWord(b, 2, 6); SetWord(b, 20, 200); SetWord(b, 22, 345);
         b[24] = 53; SetWord(b, 34, 1); SetWord(b, 36, 2); SetWord(b, 38, 4); SetWord(b, 40, 7);
         return b;
       }(), "1:200/3.4", "2:345/6.7", false},
      // Another product with the same bytes: nothing of 34..41 counts.
      {"product 12, plain", [] {
         Bytes b{};
         SetWord(b, 0, 3); SetWord(b, 2, 6); SetWord(b, 20, 200); SetWord(b, 22, 345);
         b[24] = 12; SetWord(b, 34, 1); SetWord(b, 36, 2); SetWord(b, 38, 4); SetWord(b, 40, 7);
         return b;
       }(), "0:200/3.0", "0:345/6.0", false},
      {"type 2+", TypeTwoPlusBytes(0xFE), "2:200/207.5", "2:200/100.0", true},
      {"type 2+ swapped copy differs", [] {
         // The copy is not swapped here: 0x0001 stands where 0x0100 is needed.
         Bytes b = TypeTwoPlusBytes(0xFE); SetWord(b, 40, 0x0001); return b;
       }(), "0:200/207.0", "0:200/100.0", false},
      {"type 2+ bit 0 clear", [] {
         // The copy matches, 0x0200 being 0x0002 swapped, so the clear bit 0 alone decides.
         Bytes b = TypeTwoPlusBytes(0xFE); SetWord(b, 40, 0x0200); SetWord(b, 44, 0x0002); return b;
       }(), "0:200/207.0", "0:200/100.0", false},
      // FSC-0048: a point writes origin net -1 and its net at 38.
      {"FSC-0048 point", [] {
         Bytes b = TypeTwoPlusBytes(0xFE); SetWord(b, 20, 0xFFFF); SetWord(b, 38, 200); return b;
       }(), "2:200/207.5", "2:200/100.0", true},
      {"type 2+ destination point", [] {
         Bytes b = TypeTwoPlusBytes(0xFE); SetWord(b, 52, 9); return b;
       }(), "2:200/207.5", "2:200/100.9", true},
      // The capability word outranks product 53's points at 38/40.
      {"product 53 with a capability word", [] {
         // Read the product 53 way, the 0x0100 at 40 would make the destination point 256 instead
         // of 9.
         Bytes b = TypeTwoPlusBytes(53); SetWord(b, 38, 0); SetWord(b, 52, 9); return b;
       }(), "2:200/207.5", "2:200/100.9", true},
      {"type 2+ without zones at 46/48", [] {
         // The zones are then taken from 34 and 36.
         Bytes b = TypeTwoPlusBytes(0xFE); SetWord(b, 46, 0); SetWord(b, 48, 0); return b;
       }(), "2:200/207.5", "2:200/100.0", true},
  };
  for (const auto& c : kCases) {
    PacketHeader h;
    ASSERT_TRUE(DecodePacketHeader(c.bytes, h));
    PacketAddresses a = TrustedPacketAddresses(h);
    EXPECT_EQ(c.origin, Text(a.origin)) << c.name;
    EXPECT_EQ(c.destination, Text(a.destination)) << c.name;
    EXPECT_EQ(c.twoPlus, a.typeTwoPlus) << c.name;
  }
}

}  // namespace
