/*
 * Checks how the packet reader splits the bytes behind a packet's header into messages. Tests
 * build a packet as a string; ReadAll writes it to a temporary file, drives the reader to its last
 * result and turns the results into short lines, so that a whole packet is compared as a list.
 * Settings, areas, log and message record live in the fixture and are shared by the reads of one
 * test, so the log is emptied between checks. The hard cases are messages cut by a buffer's end,
 * overlong fields or texts, packets that stop early and short reads.
 */
#include "packet/PacketReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet/PacketBytes.h"
#include "platform/PosixFileSystem.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"
#include "support/TempDirectoryTest.h"

namespace {

// Lines of level 4 and below, as "level text".
class CollectedLog : public LogSink {
 public:
  void Line(int level, const std::string& text, bool) override {
    if (level <= 4) lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> lines;
};

// The reader with a handle of its own: no run.
class PacketReaderTest : public TempDirectoryTest {
 protected:
  PacketReaderTest() {
    AddLinkEntry(settings.ownAddresses) = LinkEntry{1, 100, 1, 0, 0, false, 0};
  }

  FileHandle Open(const std::string& bytes) {
    Write("in.pkt", bytes);
    FileHandle f = kNoFile;
    EXPECT_TRUE(files.OpenFile(dir + "in.pkt", OpenMode::Read, f).ok());
    // The reader is handed a file already positioned behind the 58-byte header, and Start gets the
    // same offset, from which the reported offsets are counted on.
    EXPECT_TRUE(files.Seek(f, 58).ok());
    return f;
  }

  // Reads the whole packet, one line per result: "M to|from|subject|date|text"
  // for a message (text with CR shown as "|"), "S" skipped, "E" end, "B3"
  // bad type 3, "T" short. Stops at the first result that ends the packet.
  std::vector<std::string> ReadAll(const std::string& bytes, std::vector<std::int32_t>* offsets = nullptr,
                                   FileSystem* through = nullptr) {
    FileHandle f = Open(bytes);
    // The handle was opened through `files`, so `through` has to forward to that same file system
    // for the handle to mean anything there.
    PacketReader reader(PacketReaderHandle{through != nullptr ? *through : files, settings, areas, log});
    reader.Start(f, 58, PacketOrigin{});
    std::vector<std::string> out;
    // Bounds the loop, so that a reader that reports messages without end gives a wrong list
    // instead of a test that hangs.
    for (int guard = 0; guard < 100000; ++guard) {
      std::int32_t next = -1;
      PacketReadResult r = reader.Read(message, next);
      if (offsets != nullptr && (r == PacketReadResult::Message || r == PacketReadResult::Skipped)) {
        offsets->push_back(next);
      }
      if (r == PacketReadResult::Message) {
        const StoredMessage& h = message.header;
        std::string text(message.text.view());
        for (char& c : text) if (c == '\r') c = '|';
        // A text of 2000 'y' becomes "<2000 x y>": a wrong length or first byte still shows, a
        // change further in does not.
        if (text.size() > 40) text = "<" + std::to_string(text.size()) + " x " + text.substr(0, 1) + ">";
        out.push_back("M " + FieldText(h.to) + "|" + FieldText(h.from) + "|" + FieldText(h.subject) + "|" +
                      FieldText(h.date) + "|" + text);
        continue;
      }
      if (r == PacketReadResult::Skipped) {
        EXPECT_TRUE(message.skipped);
        EXPECT_EQ(0, message.text.length);
        out.push_back("S");
        continue;
      }
      // A forged message would also end the loop and show as "?"; the test for it calls the reader
      // directly.
      out.push_back(r == PacketReadResult::End ? "E" : r == PacketReadResult::Short ? "T"
                                                     : r == PacketReadResult::BadType
                                                         ? "B" + std::to_string(reader.badType())
                                                         : "?");
      break;
    }
    files.CloseFile(f);
    lastReadCalls = reader.readCalls();
    return out;
  }

  // Hands over the lines and empties the log, so a call returns just what was logged since the one
  // before. The clear is needed because a moved-from vector is promised to be valid, not empty.
  std::vector<std::string> Logged() {
    std::vector<std::string> lines = std::move(log.lines);
    log.lines.clear();
    return lines;
  }

  PosixFileSystem files;
  RunSettings settings;
  AreaList areas;
  CollectedLog log;
  MessageRecord message;
  std::int64_t lastReadCalls = 0;
};

// A zero word where the type of the next message would stand ends the packet.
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
  // An offset points behind the message just read: with sizes A and B the two are 58 + A and 58 +
  // A + B. The end word adds no offset.
  const std::int32_t firstSize = static_cast<std::int32_t>(Packed(PackedFields{}).size());
  EXPECT_EQ((std::vector<std::int32_t>{58 + firstSize, 58 + static_cast<std::int32_t>(body.size())}), offsets);
  EXPECT_EQ(expected, ReadAll(PacketHead() + body));  // no end word
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ((std::vector<std::string>{"E"}), ReadAll(PacketHead() + kEnd));
}

// Packed messages of `bytes` bytes in all (at least 37), texts of 'x'.
std::string Filler(std::size_t bytes) {
  const std::size_t fixed = Packed(std::string()).size();
  std::string out;
  while (bytes > 0) {
    std::size_t text = std::min(bytes - fixed, std::size_t{10000});
    // A rest shorter than `fixed` could hold no message, and bytes - fixed would wrap in the next
    // round. With room for 10005 bytes of text, 5 would be left over; this text is therefore
    // shortened by `fixed`, and the next message takes fixed + 5 bytes, 5 of them text.
    if (bytes - fixed - text > 0 && bytes - fixed - text < fixed) text -= fixed;
    out += Packed(std::string(text, 'x'));
    bytes -= fixed + text;
  }
  return out;
}

TEST_F(PacketReaderTest, MessagesAcrossTheFirstReadsEnd) {
  // The first read ends kPacketReadBufferBytes behind the header: fillers
  // put that end on every byte of a short message, and on the pieces of one
  // whose text fills the text window.
  PackedFields shortOne;
  shortOne.to = "Joe Receiver";
  shortOne.subject = "Boundary";
  shortOne.text = "Second body\r";
  PackedFields full;
  full.to = "Full";
  full.text = std::string(kMessageTextBytes - 1, 'f');
  const std::string fullBytes = Packed(full);
  // Offset of the first text byte in the packed message: the text and its closing NUL are taken
  // off the end.
  const std::size_t fullText = fullBytes.size() - full.text.size() - 1;
  const struct {
    PackedFields probe;
    std::string shown;
    std::vector<std::size_t> cuts;
  } kProbes[] = {
      {shortOne, "M Joe Receiver|Sysop|Boundary|05 Mar 07 14:02:33|Second body|", {}},
      {full, "M Full|Sysop|Test|05 Mar 07 14:02:33|" + Long(full.text),
       {0, 1, 2, 13, 14, 15, fullText - 1, fullText, fullText + 1, fullText + 7000, fullBytes.size() - 1,
        fullBytes.size()}},
  };
  for (const auto& p : kProbes) {
    const std::string probe = Packed(p.probe);
    std::vector<std::size_t> cuts = p.cuts;
    // No cuts listed means every cut from 0 to the probe's size. The probe that fills the window
    // names its own, around the type word, the end of the 14 fixed bytes and both ends of the
    // text.
    if (cuts.empty()) {
      for (std::size_t cut = 0; cut <= probe.size(); ++cut) cuts.push_back(cut);
    }
    for (std::size_t cut : cuts) {
      // Leaves exactly `cut` bytes of the probe inside the first read: at 0 the probe starts
      // behind it, at the probe's full size both end together.
      const std::string filler = Filler(kPacketReadBufferBytes - cut);
      std::vector<std::string> got = ReadAll(PacketHead() + filler + probe + Packed("After\r") + kEnd);
      // Results are taken from the back because the number of fillers depends on the buffer size.
      // An intact "After" shows that the reader went on at the right byte behind the probe.
      ASSERT_GE(got.size(), 3u) << "cut " << cut;
      EXPECT_EQ(p.shown, got[got.size() - 3]) << "cut " << cut;
      EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|After|", got[got.size() - 2]) << "cut " << cut;
      EXPECT_EQ("E", got.back()) << "cut " << cut;
    }
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(PacketReaderTest, ReadsInBlocksOfAtLeast64K) {
  const std::string body = Filler(1000000);
  std::vector<std::string> got = ReadAll(PacketHead() + body + kEnd);
  ASSERT_EQ("E", got.back());
  // Every read but the last fills at least a block.
  EXPECT_LE(lastReadCalls, static_cast<std::int64_t>(body.size() / kPacketReadBlockBytes + 2));
}

TEST_F(PacketReaderTest, ManyTinyMessages) {
  std::string bytes = PacketHead();
  // The number as text makes a lost, doubled or swapped message show up. It ends without a CR, and
  // the reader may not add one.
  for (int i = 0; i < 3000; ++i) bytes += Packed(std::to_string(i));
  std::vector<std::string> got = ReadAll(bytes + kEnd);
  ASSERT_EQ(3001u, got.size());
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|0", got[0]);
  EXPECT_EQ("M All|Sysop|Test|05 Mar 07 14:02:33|2999", got[2999]);
  EXPECT_EQ("E", got[3000]);
}

TEST_F(PacketReaderTest, TextThatJustFitsAndOneByteMore) {
  // One byte of the window stays free, so kMessageTextBytes - 1 is the longest text taken. One
  // byte more gets the whole message skipped, not cut.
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
  // A skipped message still reports the offset behind its own NUL, so that reading can go on with
  // the message after it.
  const std::int32_t behindOver = static_cast<std::int32_t>(58 + Packed(fits).size() + Packed(over).size());
  EXPECT_EQ(behindOver, offsets[1]);
  EXPECT_EQ((std::vector<std::string>{"4 Message Larger than 15K - Ignored"}), Logged());
}

TEST_F(PacketReaderTest, OverlongStringsAreCutAndReadToTheirNul) {
  PackedFields f;
  f.subject = std::string(20 * 1024, 's');  // no NUL in the next 15360 bytes
  f.to = std::string(50, 't');
  f.date = std::string(30, '1');
  std::vector<std::string> got = ReadAll(PacketHead() + Packed(f) + Packed("Next\r") + kEnd);
  ASSERT_EQ(3u, got.size());
  // 35 of the 50 't' and 71 of the 20480 's' are kept, and the date made of '1' comes out as
  // zeros. "Next" is read correctly only if the dropped bytes are consumed up to each NUL.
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
  // Bodies start with a good message, which must come out before the fault. Type 0xFFFF is 65535
  // from badType() but -1 in the log. Cutting 8 bytes off the end drops "st", a NUL, "One", the CR
  // and a NUL, which leaves the subject at "Te"; cutting 2 leaves the text without its CR and NUL.
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> results;
    std::vector<std::string> log;
  } kCases[] = {
      {"bad message type", one + Packed(PackedFields{}, 3) + one, {m, "B3"},
       {"4 Packet Version incorrect in message. (3)"}},
      {"bad message type -1", one + Word(0xFFFF), {m, "B65535"}, {"4 Packet Version incorrect in message. (-1)"}},
      {"one byte behind a message", one + "\x02", {m, "T"}, {"4 Short Packet"}},
      {"end inside the fixed fields", one + one.substr(0, 9), {m, "T"}, {"4 Short Packet"}},
      {"end inside the date", one + one.substr(0, 20), {m, "T"}, {"4 Short Packet"}},
      {"end inside the subject", one + one.substr(0, one.size() - 8), {m, "T"}, {"4 Short Packet"}},
      {"end inside a 20 KB subject", one + longSubjectBytes.substr(0, 18000), {m, "T"}, {"4 Short Packet"}},
      {"end inside the text", one + one.substr(0, one.size() - 2), {m, "T"}, {"4 Short Packet"}},
  };
  for (const auto& c : kCases) {
    Logged();
    EXPECT_EQ(c.results, ReadAll(PacketHead() + c.body)) << c.name;
    EXPECT_EQ(c.log, Logged()) << c.name;
  }
}

TEST_F(PacketReaderTest, AreaLineAndForgedOrigin) {
  AreaEntry& area = AllocateArea(areas.head);
  area.tag = "LOCAL_TAG_THAT_IS_LON";  // written for the old 21-byte limit
  AddLinkEntry(area.links) = LinkEntry{3, 300, 3, 0, 0, false, 0};
  PackedFields f;
  f.origNet = 300;
  f.origNode = 3;
  // The stored tag has 21 characters and the packet's has 32, in lower case, so the area is found
  // by the first 21 without regard to case. The message gets the full tag in upper case, and the
  // AREA line leaves the text.
  f.text = "AREA:local_tag_that_is_longer_than_21\r\x01MSGID: x\rBody\r";
  FileHandle h = Open(PacketHead() + Packed(f));
  PacketReader reader(PacketReaderHandle{files, settings, areas, log});
  reader.Start(h, 58, PacketOrigin{});
  std::int32_t next = 0;
  ASSERT_EQ(PacketReadResult::Message, reader.Read(message, next));
  EXPECT_EQ("LOCAL_TAG_THAT_IS_LONGER_THAN_21", message.areaTag);
  EXPECT_EQ(&area, areas.cursor);
  EXPECT_EQ("\x01MSGID: x\rBody\r", std::string(message.text.view()));
  EXPECT_EQ(3, message.origin.zone);  // from the area's links
  EXPECT_EQ(1, message.destination.zone);
  files.CloseFile(h);

  // A message claiming our own address is set aside.
  PackedFields forged;
  forged.origNet = 100;
  forged.origNode = 1;
  forged.destNet = 100;
  forged.destNode = 1;
  h = Open(PacketHead() + Packed(forged));
  // The same reader starts again on another file; nothing it still held of the first packet may
  // show up.
  reader.Start(h, 58, PacketOrigin{});
  EXPECT_EQ(PacketReadResult::Forged, reader.Read(message, next));
  // Unlike a message that was too long, a forged one keeps its text although it is marked skipped.
  EXPECT_TRUE(message.skipped);
  EXPECT_EQ("Hello\r", std::string(message.text.view()));  // kept for the bad-message directory
  EXPECT_EQ((std::vector<std::string>{"4  Packeted Message supposedly from this system!"}), Logged());
  files.CloseFile(h);
}

// Reads that return fewer bytes than asked for, as a pipe or a network file
// system may, change nothing.
class ShortReadFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::size_t piece = 1;
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    // The minimum is needed because first() must not be asked for more than the span holds. A
    // piece of 0 would look like the end of the file, so `piece` has to be at least 1.
    return ForwardingFileSystem::ReadBytes(handle, buffer.first(std::min(buffer.size(), piece)), got);
  }
};

TEST_F(PacketReaderTest, ShortReadsGiveTheSameMessages) {
  PackedFields f;
  f.text = std::string(2000, 'y');
  std::string bytes = PacketHead() + Packed(PackedFields{}) + Packed(f);
  // Texts that fill the text window, carried over refills whole.
  for (int i = 0; i < 6; ++i) bytes += Packed(std::string(kMessageTextBytes - 1 - static_cast<std::size_t>(i), 'z'));
  bytes += Packed("Last\r") + kEnd;
  const std::vector<std::string> expected = ReadAll(bytes);
  // Two messages, six that fill or nearly fill the window, the last one and the end make 10
  // results.
  ASSERT_EQ(10u, expected.size());
  EXPECT_EQ("E", expected.back());
  // A piece of 13 stops one byte short of a message's 14 fixed bytes; the last two sizes lie just
  // below and just above a block.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{13}, std::size_t{1000},
                            kPacketReadBlockBytes - 1, kPacketReadBlockBytes + 7}) {
    ShortReadFileSystem shortReads(files);
    shortReads.piece = piece;
    EXPECT_EQ(expected, ReadAll(bytes, nullptr, &shortReads)) << "piece " << piece;
  }
}

}  // namespace
