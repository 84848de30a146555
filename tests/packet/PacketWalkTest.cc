/*
 * Tests WalkPacket, which goes through a packet and reports where its last whole message ends,
 * whether an end word follows and whether the file stops cleanly there. Walk writes the bytes to a
 * file and returns that report.
 */
#include <gtest/gtest.h>

#include "outbound/OutboundFixture.h"
#include "packet/PacketWalk.h"

namespace {

class PacketWalkTest : public OutboundFixture {
 protected:
  PacketExtent Walk(const std::string& bytes) {
    WriteFile("p.pkt", bytes);
    FileHandle handle = kNoFile;
    EXPECT_TRUE(files.OpenFile(Path("p.pkt"), OpenMode::Read, handle).ok());
    PacketExtent extent;
    EXPECT_TRUE(WalkPacket(files, handle, extent).ok());
    files.CloseFile(handle);
    return extent;
  }
};

TEST_F(PacketWalkTest, EveryTruncationEndsBehindTheLastWholeMessage) {
  const std::string whole = Packet(2, 250, 20, 2, "m", true);
  const std::size_t first = Packet(2, 250, 20, 1).size();
  // The end word takes the last two bytes.
  const std::size_t second = whole.size() - 2;
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    PacketExtent e = Walk(whole.substr(0, n));
    // With less than a header the end is 0, with the header alone 58; after that it moves on only
    // when a message is complete.
    std::int64_t expected = n < 58 ? 0 : n < first ? 58 : n < second ? first : second;
    EXPECT_EQ(e.messagesEnd, expected) << "length " << n;
    EXPECT_EQ(e.endWord, n == whole.size()) << "length " << n;
    // A packet is clean when it stops exactly at a message boundary, even without an end word. A
    // single byte of the end word is not enough.
    EXPECT_EQ(e.clean, n == 58 || n == first || n == second || n == whole.size()) << "length " << n;
  }
}

TEST_F(PacketWalkTest, WrongMessageTypeAndBytesBehindTheEndWord) {
  std::string bytes = Packet(2, 250, 20, 1, "m", true);
  PacketExtent trailing = Walk(bytes + "junk");
  EXPECT_TRUE(trailing.endWord);
  EXPECT_FALSE(trailing.clean);
  std::string typed = Packet(2, 250, 20, 1);
  // Type 3 stops the walk behind the first message, which still counts.
  typed += std::string("\x03\x00", 2) + "rest";
  PacketExtent wrong = Walk(typed);
  EXPECT_EQ(wrong.messages, 1);
  EXPECT_FALSE(wrong.endWord);
  EXPECT_FALSE(wrong.clean);
}

}  // namespace
