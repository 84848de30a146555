#include "packet/PacketReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet/PacketBytes.h"
#include "run/StoredMessage.h"
#include "support/RunFixture.h"

namespace {

class PacketReaderTest : public RunFixture {
 protected:
  PacketReaderTest() {
    AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{1, 100, 1, 0, 0, false, 0};
  }

  // Reads the whole packet, one line per result: "M to|from|subject|date|text"
  // for a message (text with CR shown as "|"), "S" skipped, "E" end, "B3"
  // bad type 3, "T" short. Stops at the first result that ends the packet.
  std::vector<std::string> ReadAll(const std::string& bytes, std::vector<std::int32_t>* offsets = nullptr) {
    WriteFile("in.pkt", bytes);
    FileHandle f;
    EXPECT_TRUE(files.OpenFile(Path("in.pkt"), OpenMode::Read, f).ok());
    EXPECT_TRUE(files.Seek(f, 58).ok());
    PacketReader reader;
    StartPacketReader(reader, f, 58);
    std::vector<std::string> out;
    for (int guard = 0; guard < 100000; ++guard) {
      std::int32_t next = -1;
      PacketReadResult r = ReadPackedMessage(ctx, reader, next);
      if (offsets != nullptr && (r == PacketReadResult::Message || r == PacketReadResult::Skipped)) {
        offsets->push_back(next);
      }
      if (r == PacketReadResult::Message) {
        const StoredMessage& h = ctx.message.header;
        std::string text(ctx.message.text.view());
        for (char& c : text) if (c == '\r') c = '|';
        if (text.size() > 40) text = "<" + std::to_string(text.size()) + " x " + text.substr(0, 1) + ">";
        out.push_back("M " + FieldText(h.to) + "|" + FieldText(h.from) + "|" + FieldText(h.subject) + "|" +
                      FieldText(h.date) + "|" + text);
        continue;
      }
      if (r == PacketReadResult::Skipped) {
        EXPECT_TRUE(ctx.message.skipped);
        EXPECT_EQ(0, ctx.message.text.length);
        out.push_back("S");
        continue;
      }
      out.push_back(r == PacketReadResult::End ? "E" : r == PacketReadResult::Short ? "T"
                                                     : r == PacketReadResult::BadType
                                                         ? "B" + std::to_string(reader.badType)
                                                         : "?");
      break;
    }
    files.CloseFile(f);
    return out;
  }

  // Log entries at level 4 and below (the file's level is 5).
  std::vector<std::string> Logged() const { return LogEntries(); }
};

const std::string kEnd = Word(0);

// How ReadAll shows a text of more than 40 bytes.
std::string Long(const std::string& text) { return "<" + std::to_string(text.size()) + " x " + text.substr(0, 1) + ">"; }

TEST_F(PacketReaderTest, ValidPacketWithAndWithoutEndWord) {
  PackedFields second;
  second.to = "Joe";
  second.subject = "";
  second.text = "Line 1\rLine 2\r";
  const std::string body = Packed(PackedFields{}) + Packed(second);
  const std::vector<std::string> expected = {"M All|Sysop|Test|05 Mar 07 14:02:33|Hello|",
                                             "M Joe|Sysop||05 Mar 07 14:02:33|Line 1|Line 2|", "E"};
  std::vector<std::int32_t> offsets;
  EXPECT_EQ(expected, ReadAll(PacketHead() + body + kEnd, &offsets));
  const std::int32_t firstSize = static_cast<std::int32_t>(Packed(PackedFields{}).size());
  EXPECT_EQ((std::vector<std::int32_t>{58 + firstSize, 58 + static_cast<std::int32_t>(body.size())}), offsets);
  EXPECT_EQ(expected, ReadAll(PacketHead() + body));  // no end word
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ((std::vector<std::string>{"E"}), ReadAll(PacketHead() + kEnd));
}

TEST_F(PacketReaderTest, MessagesAcrossEveryRefillBoundary) {
  // The first text is sized so that the 15360-byte boundary falls on every
  // byte of the second message's fixed fields, strings and text.
  PackedFields second;
  second.to = "Joe Receiver";
  second.subject = "Boundary";
  second.text = "Second body\r";
  const std::string secondBytes = Packed(second);
  const std::size_t firstFixed = Packed(std::string()).size();
  for (std::size_t cut = 0; cut <= secondBytes.size(); ++cut) {
    std::size_t firstText = kMessageTextBytes - firstFixed - cut;
    if (firstText >= kMessageTextBytes) continue;
    std::string text(firstText, 'x');
    std::vector<std::string> got = ReadAll(PacketHead() + Packed(text) + secondBytes + kEnd);
    ASSERT_EQ(3u, got.size()) << "cut " << cut;
    EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|" + Long(text), got[0]) << "cut " << cut;
    EXPECT_EQ("M Joe Receiver|Sysop|Boundary|05 Mar 07 14:02:33|Second body|", got[1]) << "cut " << cut;
    EXPECT_EQ("E", got[2]) << "cut " << cut;
  }
}

TEST_F(PacketReaderTest, ManyTinyMessages) {
  std::string bytes = PacketHead();
  for (int i = 0; i < 3000; ++i) bytes += Packed(std::to_string(i));
  std::vector<std::string> got = ReadAll(bytes + kEnd);
  ASSERT_EQ(3001u, got.size());
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|0", got[0]);
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|2999", got[2999]);
  EXPECT_EQ("E", got[3000]);
}

TEST_F(PacketReaderTest, TextThatJustFitsAndOneByteMore) {
  const std::string fits(kMessageTextBytes - 1, 'a');
  const std::string over(kMessageTextBytes, 'b');
  std::vector<std::int32_t> offsets;
  std::vector<std::string> got = ReadAll(PacketHead() + Packed(fits) + Packed(over) + Packed("After\r") + kEnd,
                                         &offsets);
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|" + Long(fits), got[0]);
  EXPECT_EQ("S", got[1]);
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|After|", got[2]);
  EXPECT_EQ("E", got[3]);
  const std::int32_t behindOver = static_cast<std::int32_t>(58 + Packed(fits).size() + Packed(over).size());
  EXPECT_EQ(behindOver, offsets[1]);
  EXPECT_EQ((std::vector<std::string>{": Message Larger than 15K - Ignored"}), Logged());
}

TEST_F(PacketReaderTest, OverlongStringsAreCutAndReadToTheirNul) {
  PackedFields f;
  f.subject = std::string(20 * 1024, 's');  // no NUL in the next 15360 bytes
  f.to = std::string(50, 't');
  f.date = std::string(30, '1');
  std::vector<std::string> got = ReadAll(PacketHead() + Packed(f) + Packed("Next\r") + kEnd);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("M " + std::string(35, 't') + "|Sysop|" + std::string(71, 's') + "|00  00 00:00:00|Hello|",
            got[0]);
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|Next|", got[1]);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(PacketReaderTest, PacketFaults) {
  const std::string one = Packed("One\r");
  const std::string m = "M All|Sysop|Test|05 Mar 07 14:02:33|One|";
  PackedFields longSubject;
  longSubject.subject = std::string(20 * 1024, 's');
  const std::string longSubjectBytes = Packed(longSubject);
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> results;
    std::vector<std::string> log;
  } kCases[] = {
      {"bad message type", one + Packed(PackedFields{}, 3) + one, {m, "B3"},
       {": Packet Version incorrect in message. (3)"}},
      {"bad message type -1", one + Word(0xFFFF), {m, "B65535"}, {": Packet Version incorrect in message. (-1)"}},
      {"one byte behind a message", one + "\x02", {m, "T"}, {": Short Packet"}},
      {"end inside the fixed fields", one + one.substr(0, 9), {m, "T"}, {": Short Packet"}},
      {"end inside the date", one + one.substr(0, 20), {m, "T"}, {": Short Packet"}},
      {"end inside the subject", one + one.substr(0, one.size() - 8), {m, "T"}, {": Short Packet"}},
      {"end inside a 20 KB subject", one + longSubjectBytes.substr(0, 18000), {m, "T"}, {": Short Packet"}},
      {"end inside the text", one + one.substr(0, one.size() - 2), {m, "T"}, {": Short Packet"}},
  };
  for (const auto& c : kCases) {
    WriteFile("Varno.log", "");
    EXPECT_EQ(c.results, ReadAll(PacketHead() + c.body)) << c.name;
    EXPECT_EQ(c.log, Logged()) << c.name;
  }
}

TEST_F(PacketReaderTest, AreaLineAndForgedOrigin) {
  AreaEntry& area = AllocateArea(ctx.areas.head);
  area.tag = "LOCAL_TAG_THAT_IS_LON";  // written for the old 21-byte limit
  AddLinkEntry(area.links) = LinkEntry{3, 300, 3, 0, 0, false, 0};
  PackedFields f;
  f.origNet = 300;
  f.origNode = 3;
  f.text = "AREA:local_tag_that_is_longer_than_21\r\x01MSGID: x\rBody\r";
  WriteFile("in.pkt", PacketHead() + Packed(f));
  FileHandle h;
  ASSERT_TRUE(files.OpenFile(Path("in.pkt"), OpenMode::Read, h).ok());
  ASSERT_TRUE(files.Seek(h, 58).ok());
  PacketReader reader;
  StartPacketReader(reader, h, 58);
  std::int32_t next = 0;
  ASSERT_EQ(PacketReadResult::Message, ReadPackedMessage(ctx, reader, next));
  EXPECT_EQ("LOCAL_TAG_THAT_IS_LONGER_THAN_21", ctx.message.areaTag);
  EXPECT_EQ(&area, ctx.areas.cursor);
  EXPECT_EQ("\x01MSGID: x\rBody\r", std::string(ctx.message.text.view()));
  EXPECT_EQ(3, ctx.message.origin.zone);  // from the area's links
  EXPECT_EQ(1, ctx.message.destination.zone);
  files.CloseFile(h);

  // From an inbound packet, a message claiming our own address is set aside.
  ctx.crash.fromInbound = 1;
  PackedFields forged;
  forged.origNet = 100;
  forged.origNode = 1;
  forged.destNet = 100;
  forged.destNode = 1;
  WriteFile("in.pkt", PacketHead() + Packed(forged));
  ASSERT_TRUE(files.OpenFile(Path("in.pkt"), OpenMode::Read, h).ok());
  ASSERT_TRUE(files.Seek(h, 58).ok());
  StartPacketReader(reader, h, 58);
  WriteFile("Varno.log", "");
  EXPECT_EQ(PacketReadResult::Forged, ReadPackedMessage(ctx, reader, next));
  EXPECT_TRUE(ctx.message.skipped);
  EXPECT_EQ("Hello\r", std::string(ctx.message.text.view()));  // kept for the bad-message directory
  EXPECT_EQ((std::vector<std::string>{":  Packeted Message supposedly from this system!"}), Logged());
  // The same from the express directory: a packet there is no more ours.
  ctx.crash.fromInbound = 0;
  StartPacketReader(reader, h, 58);
  ASSERT_TRUE(files.Seek(h, 58).ok());
  EXPECT_EQ(PacketReadResult::Forged, ReadPackedMessage(ctx, reader, next));
  files.CloseFile(h);
}

// Reads that return fewer bytes than asked for, as a pipe or a network file
// system may, change nothing.
class ShortReadFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::size_t piece = 1;
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return ForwardingFileSystem::ReadBytes(handle, buffer.first(std::min(buffer.size(), piece)), got);
  }
};

TEST_F(PacketReaderTest, ShortReadsGiveTheSameMessages) {
  PackedFields f;
  f.text = std::string(2000, 'y');
  const std::string bytes = PacketHead() + Packed(PackedFields{}) + Packed(f) + Packed("Last\r") + kEnd;
  const std::vector<std::string> expected = ReadAll(bytes);
  ASSERT_EQ(4u, expected.size());
  for (std::size_t piece : {1, 3, 13, 1000}) {
    ShortReadFileSystem shortReads(files);
    shortReads.piece = piece;
    RunContext other(Platform{shortReads, clock, console, userBreak});
    other.settings.screenLogLevel = -1;
    FileHandle h;
    ASSERT_TRUE(files.OpenFile(Path("in.pkt"), OpenMode::Read, h).ok());
    ASSERT_TRUE(files.Seek(h, 58).ok());
    PacketReader reader;
    StartPacketReader(reader, h, 58);
    std::int32_t next = 0;
    int messages = 0;
    std::string last;
    PacketReadResult r;
    while ((r = ReadPackedMessage(other, reader, next)) == PacketReadResult::Message) {
      ++messages;
      last = std::string(other.message.text.view());
    }
    files.CloseFile(h);
    EXPECT_EQ(3, messages) << "piece " << piece;
    EXPECT_EQ(PacketReadResult::End, r) << "piece " << piece;
    EXPECT_EQ("Last\r", last) << "piece " << piece;
  }
}

}  // namespace
