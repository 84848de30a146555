/*
 * Checks two ways of writing packets: WriteMessageToPacket, driven by a run with its settings and
 * message record, and PacketWriter on its own. Tests of the first compose the expected bytes by
 * hand with Header and Packed and compare whole files, then turn to size bounds, failing writes,
 * groups and file names. Tests of the second use dummy headers and messages of one repeated
 * character, and count opens, writes and bytes, since buffering cannot be seen in a finished file.
 * Buffered messages may reach the disk only at a flush, a close or a group's end, so files are
 * read after those calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "foundation/MessageAttributes.h"
#include "foundation/MessageText.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Text.h"
#include "packet/WorkingPacket.h"
#include "run/PointNetMap.h"
#include "run/ReadSettings.h"
#include "support/FaultFileSystems.h"
#include "support/RunFixture.h"

namespace {

// Low byte first, whatever the machine's own order: 2007 is 0x07D7 and becomes D7 07. The masks
// also turn 0xFC13 or a negative number into its 16-bit pattern.
std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Our header to zone:net/node from 2:200/100 at the fixture's clock.
std::string Header(int zone, int net, int node) {
  // The parts add up to the 58 header bytes: 18 + 6 + 2 + 8 + 8 + 16. Months count from 0 in this
  // header, so the 2 behind 2007 is March.
  return Le16(100) + Le16(node) + Le16(2007) + Le16(2) + Le16(5) + Le16(14) + Le16(2) + Le16(33) + Le16(0) +
         Le16(2) + Le16(200) + Le16(net) + "\x35\x01" + std::string(8, '\0') + Le16(2) + Le16(zone) + Le16(0) +
         Le16(0) + std::string(16, '\0');
}

std::string Packed(int origNode, int destNode, int origNet, int destNet, int attribute, const std::string& rest) {
  // Fourteen fixed bytes, type 2 first and the nodes before the nets. `rest` has to bring the
  // date, names, subject and body with their NULs, as none are added here.
  return Le16(2) + Le16(origNode) + Le16(destNode) + Le16(origNet) + Le16(destNet) + Le16(attribute) + Le16(0) +
         rest;
}

LinkEntry At(int zone, int net, int node, int point = 0, int pointNet = 0) {
  // MakeAddress takes the point net before the point, the reverse of this function's order: At(1,
  // 234, 5, 4, 900) is point 4 in point net 900.
  return MakeAddress(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                     static_cast<std::int16_t>(node), static_cast<std::int16_t>(pointNet),
                     static_cast<std::int16_t>(point));
}

class WorkingPacketTest : public RunFixture {
 protected:
  WorkingPacketTest() { Configure(ctx); }

  void Configure(RunContext& c) {
    // The map is built last, after our own address is set; a test that replaces the address has to
    // build it again. A context that a test makes for itself needs this whole call, as the
    // constructor configures just the fixture's.
    ParseSetting(c, "NODE 2:200/100", kControlFilePrefix);
    c.settings.archivePath = dir + "arc/";
    BuildPointNetMap(c);
  }

  void Message(RunContext& c, const std::string& area, const std::string& text) {
    MessageRecord& m = c.message;
    ResetMessage(m);
    m.areaTag = area;
    SetFieldText(m.header.date, "05 Mar 07  14:02:33");
    SetFieldText(m.header.to, "All");
    SetFieldText(m.header.from, "Joe");
    SetFieldText(m.header.subject, "Hi");
    // All bits are set, so that a test can see which ones the writer lets through: the echomail
    // test expects 0xFC13, that is, bits 2, 3 and 5 to 9 cleared.
    m.header.attribute = 0xFFFF;
    SetMessageText(m.text, text);
    m.origin = At(2, 200, 1);
    m.destination = At(2, 200, 100);
  }

  std::string Packet(int zone, int net, int node, std::uint8_t flavour = 0) {
    return ReadFile("arc/VN_Pkts/" + DestinationFileName(static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                                                 static_cast<std::int16_t>(node), flavour));
  }

  // Only arc is made here; the writer makes VN_Pkts below it when it needs it.
  void SetUp() override { MakeDir("arc"); }
};

TEST_F(WorkingPacketTest, EchomailCopiesShareOnePacketWithOneHeader) {
  Message(ctx, "ECHO", "Hello\r");
  ctx.message.tail = " * Origin: x (2:200/1)\r";
  AddLinkEntry(ctx.message.seenBy) = At(2, 200, 1);
  AddLinkEntry(ctx.message.path) = At(2, 200, 1);
  // The copy holds a span and a pointer to this address, so it has to outlive both writes.
  const LinkEntry own = At(2, 200, 100);
  MessageCopy copy = CopyOf(ctx.message);
  copy.origin = own;
  copy.destination = At(2, 200, 300);
  copy.seenByAdded = std::span<const LinkEntry>(&own, 1);
  copy.pathAdded = &own;
  ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, copy, 0));
  ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, copy, 0));
  // The length 31 is given because the literal holds NULs: 20 bytes for the date, 4 + 4 for the
  // names and 3 for the subject. Our 200/100 is added to both address lines of the copy, and as
  // its net equals the one before it, just " 100" is written.
  const std::string message =
      Packed(100, 300, 200, 200, 0xFC13,
             std::string("05 Mar 07  14:02:33\0All\0Joe\0Hi\0", 31) +
                 "AREA:ECHO\rHello\r * Origin: x (2:200/1)\rSEEN-BY: 200/1 100\r\x01PATH: 200/1 100\r" +
                 std::string(1, '\0'));
  EXPECT_EQ(Header(2, 200, 300) + message + message, Packet(2, 200, 300));
  // The message itself is unchanged for the next link and the base.
  EXPECT_EQ(1, CountLinks(ctx.message.seenBy));
  EXPECT_EQ(1, CountLinks(ctx.message.path));
}

TEST_F(WorkingPacketTest, NetmailToAPointInAnotherZone) {
  Message(ctx, "", "Text\r");
  AddLinkEntry(ctx.message.seenBy) = At(2, 200, 1);  // netmail carries no SEEN-BY or PATH
  ctx.message.noteLine = "\r\n\x01Via: here";
  ctx.message.origin = At(2, 200, 100);
  ctx.message.destination = At(1, 300, 5, 7);
  ctx.message.header.attribute = 0x0001;
  ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, ctx.message, 0));
  // The file is named by zone, net and node, and point 7 is left to the TOPT line. The zones
  // travel in the INTL line, destination first, and both lines stand before the text. The note
  // follows the text and gets a CR LF behind it.
  EXPECT_EQ(Header(1, 300, 5) + Packed(100, 5, 200, 300, 1,
                                       std::string("05 Mar 07  14:02:33\0All\0Joe\0Hi\0", 31) +
                                           "\x01INTL 1:300/5 2:200/100\r\x01TOPT 7\rText\r\r\n\x01Via: here\r\n" +
                                           std::string(1, '\0')),
            Packet(1, 300, 5));
}

TEST_F(WorkingPacketTest, FieldsAreCutAndNulsLeaveTheBody) {
  Message(ctx, "", std::string("Te\0xt\r", 6));
  SetFieldText(ctx.message.header.to, std::string(40, 't'));
  SetFieldText(ctx.message.header.subject, std::string(80, 's'));
  // With index 71 overwritten there is no NUL to stop at, so the writer has to go by the field's
  // size; 71 characters and a NUL must still come out.
  ctx.message.header.subject[71] = 's';  // a full subject field without its NUL
  ctx.message.tail = std::string(" * Origin\0 (1)\r", 15);
  ctx.message.origin = At(2, 200, 100);
  ctx.message.destination = At(2, 200, 7);
  ctx.message.header.attribute = 0;
  ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, ctx.message, 0));
  EXPECT_EQ(Header(2, 200, 7) + Packed(100, 7, 200, 200, 0,
                                       std::string("05 Mar 07  14:02:33\0", 20) + std::string(35, 't') +
                                           std::string(1, '\0') + "Joe" + std::string(1, '\0') +
                                           std::string(71, 's') + std::string(1, '\0') + "Text\r * Origin (1)\r" +
                                           std::string(1, '\0')),
            Packet(2, 200, 7));
}

TEST_F(WorkingPacketTest, OurPointByItsPointNetGoesToThatNetsNode) {
  // Drops the fixture's 2:200/100, so that the address with the point net is our only one.
  RunFixture::ctx.settings.ownAddresses = std::make_unique<LinkChunk>();
  ParseSetting(ctx, "NODE 1:234/5.900/0", kControlFilePrefix);
  BuildPointNetMap(ctx);
  Message(ctx, "", "x\r");
  ctx.message.origin = At(1, 234, 5, 0, 900);
  ctx.message.destination = At(1, 234, 5, 4, 900);
  ctx.message.header.attribute = 0;
  ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, ctx.message, 0));
  // Point 4 of point net 900 becomes node 4 of net 900, in the file name and in the packed message
  // alike, and so needs no TOPT line.
  const std::string packet = Packet(1, 900, 4);
  // Asserted first because substr throws when it is to start behind the end of the string.
  ASSERT_GT(packet.size(), 58u + 14u);
  EXPECT_EQ(Le16(0) + Le16(4) + Le16(900) + Le16(900), packet.substr(58 + 2, 8));  // 900/0 to 900/4
  EXPECT_EQ(std::string::npos, packet.find("TOPT"));
  EXPECT_EQ(Le16(0), packet.substr(40, 2));
}

TEST_F(WorkingPacketTest, FlavourIsCrashHoldOrTheDefault) {
  ctx.settings.flavour = 9;
  Message(ctx, "", "x\r");
  ctx.message.origin = At(2, 200, 100);
  ctx.message.destination = At(2, 200, 7);
  // Flavour 1 gets a packet of its own, while 9, 0 and 3 end up in that of the default, 9. The
  // latter therefore holds one header and three messages: 58 + 3 times the size of one.
  for (std::uint8_t flavour : {std::uint8_t{1}, std::uint8_t{9}, std::uint8_t{0}, std::uint8_t{3}}) {
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, ctx.message, flavour));
  }
  EXPECT_FALSE(Packet(2, 200, 7, 1).empty());
  EXPECT_EQ(Packet(2, 200, 7, 9).size(), 58 + 3 * (Packet(2, 200, 7, 1).size() - 58));
  EXPECT_FALSE(FileThere("arc/VN_Pkts/" + DestinationFileName(2, 200, 7, 0)));
}

// The bound a message's copies are checked with before the first of them:
// no copy is larger, whatever its addresses add, and an ordinary copy is
// not much smaller (packets would go out far from full).
TEST_F(WorkingPacketTest, NoCopyIsLargerThanTheBoundItsMessageWasCheckedWith) {
  const LinkEntry own = At(2, 200, 100);
  struct Case {
    const char* what;
    std::string area;
    int seenBy;          // entries, each in a net of its own with five-digit numbers
    LinkEntry to;
    LinkEntry from;
    std::string note;
    std::string tail;    // the message's; the copy's gets an origin address anew
    std::int64_t slack;  // at most this much below the bound
  } cases[] = {
      {"ordinary echomail", "FIDO.TEST", 3, At(2, 200, 300), At(2, 200, 1), "", " * Origin: x (2:200/1)\r", 700},
      {"long SEEN-BY and PATH", std::string(60, 'A'), 90, At(2, 200, 300), At(2, 200, 1), "", "", 4000},
      {"echomail into another zone", "FIDO.TEST", 7, At(1, 32767, 32767), At(2, 200, 1), "", " * Origin: x\r", 1000},
      {"netmail from and to points", "", 0, At(1, 32767, 32767, 32767), At(3, 32767, 32767, 32767),
       std::string(255, 'n'), "", 700},
      {"netmail between two points of one node", "", 0, At(2, 200, 100, 4), At(2, 200, 100, 7), "", "", 700},
  };
  for (const Case& c : cases) {
    // Packets are closed before their directory is removed, so that each case starts a new file,
    // whose size is one header and one copy.
    CloseWorkingPackets(ctx);
    std::filesystem::remove_all(dir + "arc/VN_Pkts");
    Message(ctx, c.area, std::string(300, 't') + "\r");
    ctx.message.origin = c.from;
    ctx.message.destination = c.to;
    ctx.message.noteLine = c.note;
    ctx.message.tail = c.tail;
    for (int i = 0; i < c.seenBy; ++i) {
      // No two entries of a list share a net, so no net can be left out, and the numbers all have
      // five digits. That makes the lines as long as this many entries can.
      AddLinkEntry(ctx.message.seenBy) = At(2, 10000 + i, 32767);
      AddLinkEntry(ctx.message.path) = At(2, 32767 - i, 10000 + i);
    }
    std::string tail = c.tail;
    // The copy's tail gets an address of the largest numbers while the message keeps its own. The
    // bound is worked out from the message and has to cover the difference.
    SetOriginAddress(tail, 1u << kLocalBit, NetAddress{32767, 32767, 32767, 32767});
    MessageCopy copy = CopyOf(ctx.message);
    copy.origin = own;
    copy.destination = c.to;
    copy.tail = tail;
    copy.seenByAdded = std::span<const LinkEntry>(&own, 1);
    copy.pathAdded = &own;
    const std::int64_t bound = CopySizeBound(ctx);
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, copy, 0)) << c.what;
    std::vector<DirEntry> found;
    ASSERT_TRUE(files.FindFiles(dir + "arc/VN_Pkts/*", found).ok()) << c.what;
    ASSERT_EQ(found.size(), 1u) << c.what;
    const std::int64_t size = found[0].size - 58;
    EXPECT_LE(size, bound) << c.what;
    EXPECT_LE(bound - size, c.slack) << c.what;
  }
}

TEST_F(WorkingPacketTest, ADestinationOutOfRangeNeverReachesAFileName) {
  // Negative numbers end in BadDestination and leave no file behind. The log entry checked at the
  // end belongs to the first of the three, -1:200/7.
  for (const LinkEntry& to : {At(-1, 200, 7), At(2, -5, 7), At(2, 200, -32768)}) {
    Message(ctx, "", "x\r");
    ctx.message.origin = At(2, 200, 100);
    ctx.message.destination = to;
    EXPECT_EQ(PacketWrite::BadDestination, WriteMessageToPacket(ctx, ctx.message, 0));
  }
  std::vector<DirEntry> found;
  ASSERT_TRUE(files.FindFiles(dir + "arc/*.*", found).ok());
  EXPECT_TRUE(found.empty());
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(": Destination -1:200/7.0 is no valid address - message goes to the bad messages", LogEntries()[0]);
}

TEST_F(WorkingPacketTest, EachMessageGoesOutInOneWriteWithTheHeaderOfANewPacket) {
  CountingFileSystem counting(files);
  RunContext counted(Platform{counting, clock, console, userBreak});
  Configure(counted);
  for (int i = 0; i < 3; ++i) {
    Message(counted, "", std::string(3000, 'x') + "\r");
    counted.message.origin = At(2, 200, 100);
    counted.message.destination = At(2, 200, 7);
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(counted, counted.message, 0));
    // One write per message, the first included: it carries the header and the message together.
    // Forces stay at 0, since these messages are written outside a group.
    EXPECT_EQ(i + 1, counting.writes);
  }
  EXPECT_EQ(0, counting.forces);
}

// Puts the first half of a write on disk and reports the disk full, from
// the `failFrom`th write on.
class ShortWriteFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    // Both kinds of write share the counter, which goes up before the comparison: with failFrom at
    // 2 the first write succeeds and those after it fail.
    if (++writes < failFrom) return base_.WriteBytes(handle, bytes);
    // Half of the bytes really reach the file, so that the caller has something to cut back.
    base_.WriteBytes(handle, bytes.first(bytes.size() / 2));
    return IoFail(DosError::DiskFull, NameOf(handle));
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (++writes < failFrom) return base_.WriteAt(handle, offset, bytes);
    base_.WriteAt(handle, offset, bytes.first(bytes.size() / 2));
    return IoFail(DosError::DiskFull, NameOf(handle));
  }
  int writes = 0;
  int failFrom = 1;
};

TEST_F(WorkingPacketTest, AShortWriteLeavesThePacketAsItWas) {
  ShortWriteFileSystem shortWrites(files);
  RunContext faulty(Platform{shortWrites, clock, console, userBreak});
  Configure(faulty);
  // Gives the code the run was ended with, 101 for the full disk, or 0 when the write came back
  // normally.
  auto write = [&](RunContext& c) {
    Message(c, "", "x\r");
    c.message.origin = At(2, 200, 100);
    c.message.destination = At(2, 200, 7);
    return TerminationOf([&] { WriteMessageToPacket(c, c.message, 0); });
  };
  // A packet the write was to start is removed again.
  EXPECT_EQ(101, write(faulty));
  EXPECT_FALSE(FileThere("arc/VN_Pkts/" + DestinationFileName(2, 200, 7, 0)));
  // One that was there is cut back to its length.
  EXPECT_EQ(0, write(ctx));
  const std::string before = Packet(2, 200, 7);
  EXPECT_EQ(101, write(faulty));
  EXPECT_EQ(before, Packet(2, 200, 7));
}

// Inside a group copies wait in their buffer; the group's forcing round
// writes them first, so that its done mark never counts a copy not on disk.
TEST_F(WorkingPacketTest, AGroupsCopiesAreOnDiskBeforeItsForcingRound) {
  auto write = [&](int node) {
    Message(ctx, "", "x\r");
    ctx.message.origin = At(2, 200, 100);
    ctx.message.destination = At(2, 200, node);
    ASSERT_EQ(PacketWrite::Written, WriteMessageToPacket(ctx, ctx.message, 0));
  };
  write(8);  // outside a group: on disk at once
  // Size of one packed message. Those to node 7 are equally long: the node is a two-byte word, and
  // one digit wherever it may stand as text.
  const std::size_t one = Packet(2, 200, 8).size() - 58;
  ctx.units.SetDirectory(MakeDir("quarn"));
  ctx.units.BeginGroup(nullptr);
  for (int i = 0; i < 3; ++i) write(7);
  // Three messages have been accepted, but nothing of them is in the file yet; EndGroup brings out
  // one header and all three.
  EXPECT_EQ(0u, Packet(2, 200, 7).size());
  ctx.units.EndGroup({});
  EXPECT_EQ(58 + 3 * one, Packet(2, 200, 7).size());
}

TEST_F(WorkingPacketTest, OnlyNamesTheWriterGivesAreOfTheWorkingPacketForm) {
  const std::string node = DestinationFileName(2, 200, 7, 0);
  const std::string point = DestinationFileName(2, 200, 7, 1, 3);
  // Tries the form at its edges. Mixed case passes; a wrong first letter, a missing last character
  // or text put around the name does not. A dot and an eight-digit number make a queued name,
  // while ".1x" makes neither.
  const struct {
    std::string name;
    bool working, queued;
  } cases[] = {
      {node, true, false},
      {UpperText(node).replace(0, 1, "c"), true, false},
      {point, true, false},
      {node + ".00000012", false, true},
      {"X" + node.substr(1), false, false},
      {node.substr(0, node.size() - 1), false, false},
      {node + ".1x", false, false},
      {"notes.txt", false, false},
      {"vn" + node + ".tmp", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWorkingPacketName(c.name), c.working) << c.name;
    EXPECT_EQ(IsQueuedPacketName(c.name), c.queued) << c.name;
  }
}

// An older build kept working packets in ArchivePath itself: they move
// into their directory, but never over a packet of the same name there.
TEST_F(WorkingPacketTest, PacketsLeftInArchivePathMoveIntoTheirDirectory) {
  const std::string seven = DestinationFileName(2, 200, 7, 0), eight = DestinationFileName(2, 200, 8, 0);
  WriteFile("arc/" + seven, "old 7");
  WriteFile("arc/" + eight, "old 8");
  WriteFile("arc/VN_Pkts/" + eight, "new 8");
  WriteFile("arc/notes.txt", "the sysop's");
  // Of the two packets only 7 can move. 8 meets a file of its name, so both of those stay as they
  // are, and notes.txt, which is not named like a packet, is left alone.
  AdoptLeftWorkingPackets(ctx);
  EXPECT_EQ(ReadFile("arc/VN_Pkts/" + seven), "old 7");
  EXPECT_FALSE(FileThere("arc/" + seven));
  EXPECT_EQ(ReadFile("arc/VN_Pkts/" + eight), "new 8");
  EXPECT_EQ(ReadFile("arc/" + eight), "old 8");
  EXPECT_EQ(ReadFile("arc/notes.txt"), "the sysop's");
}

// The writer alone: a file system, its settings, a log sink and a space
// check, no run.
class CollectingLog : public LogSink {
 public:
  void Line(int, const std::string& text, bool) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Counts opens and both kinds of write, reads not at all. The bytes are those asked for, added
// before the result is known, so the totals equal the bytes on disk only while no write fails.
class ByteCountingFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    written += static_cast<std::int64_t>(bytes.size());
    ++writes;
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    written += static_cast<std::int64_t>(bytes.size());
    ++writes;
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    ++opens;
    return base_.OpenFile(path, mode, handle);
  }
  std::int64_t written = 0;
  int writes = 0;
  int opens = 0;
};

class PacketWriterTest : public RunFixture {
 protected:
  void SetUp() override { MakeDir("arc"); }

  // The space check records its arguments and lets everything pass. It holds `this`, and the
  // writer is given the fixture's log, so a writer must not outlive its test.
  PacketWriter Writer(FileSystem& fs, std::int64_t limit, std::size_t open = kOpenPacketLimit,
                      std::size_t pool = kPacketPoolBytes) {
    return PacketWriter(fs, PacketWriterSettings{dir + "arc/VN_Queue/", limit, dir + "arc/"}, log,
                        [&](const std::string& path, std::int64_t size, std::int64_t bytes) {
                          checks.push_back({path, size, bytes});
                        },
                        open, pool);
  }
  static PacketWriter::HeaderMaker Header(char tag) {
    // One repeated character stands for the header, so that a file shows whose header it has and
    // that it has just one.
    return [tag](std::span<std::uint8_t, kPacketHeaderBytes> h) { std::fill(h.begin(), h.end(), tag); };
  }
  // `size` counts the closing NUL: Message(10, '1') is nine '1' and a NUL. It must be at least 1,
  // as back() needs an element.
  static std::vector<std::uint8_t> Message(std::size_t size, char fill) {
    std::vector<std::uint8_t> m(size, static_cast<std::uint8_t>(fill));
    m.back() = 0;
    return m;
  }
  std::vector<std::string> Queued() {
    std::vector<std::string> names;
    // The error code keeps a missing directory from throwing; the list is then empty. Directory
    // order is unspecified, and sorting puts the packets of one name in the order of their
    // zero-padded numbers.
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "arc/VN_Queue", e)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // `size` is the packet's length before the message, with what is still buffered counted in, and
  // `bytes` is what is to be added.
  struct Check {
    std::string path;
    std::int64_t size, bytes;
  };
  CollectingLog log;
  std::vector<Check> checks;
};

// Many hand-overs write each byte of the mail once: a full packet is ended
// and renamed, never copied.
TEST_F(PacketWriterTest, FullPacketsAreHandedOverAloneAndEachByteIsWrittenOnce) {
  ByteCountingFileSystem counting(files);
  const std::int64_t limit = 4096;
  const std::string name = dir + "arc/" + DestinationFileName(2, 200, 7, 0);
  std::int64_t mail = 0;
  {
    PacketWriter writer = Writer(counting, limit);
    for (int i = 0; i < 200; ++i) {
      std::vector<std::uint8_t> m = Message(500, static_cast<char>('a' + i % 26));
      mail += static_cast<std::int64_t>(m.size());
      writer.Append(name, Header('H'), m);
    }
    writer.CloseAll();
  }
  std::vector<std::string> queued = Queued();
  // 58 + 8 * 500 fits, a ninth message does not.
  ASSERT_EQ(queued.size(), 24u);
  EXPECT_EQ(queued.front(), DestinationFileName(2, 200, 7, 0) + ".00000001");
  std::string all;
  for (const std::string& q : queued) {
    std::string packet = ReadFile("arc/VN_Queue/" + q);
    // The end word is added at the hand-over and is not counted against the limit, hence the 2.
    EXPECT_LE(static_cast<std::int64_t>(packet.size()), limit + 2) << q;
    EXPECT_EQ(packet.substr(0, 58), std::string(58, 'H')) << q;
    EXPECT_EQ(packet.substr(packet.size() - 3), std::string(3, '\0')) << q;
    // Header and end word, 60 bytes together, are cut off, so that `all` is the mail in one piece
    // and message i starts at i * 500.
    all += packet.substr(58, packet.size() - 60);
  }
  std::string working = ReadFile("arc/" + DestinationFileName(2, 200, 7, 0));
  EXPECT_EQ(working.substr(0, 58), std::string(58, 'H'));
  all += working.substr(58);
  EXPECT_EQ(static_cast<std::int64_t>(all.size()), mail);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i) * 500], 'a' + i % 26) << i;
  const auto packets = static_cast<std::int64_t>(queued.size()) + 1;
  // 100000 bytes of mail, 25 headers of 58 and 24 end words of 2 make 101498 bytes.
  EXPECT_EQ(counting.written, mail + 58 * packets + 2 * (packets - 1));
  // Each packet fits a buffer: one write, with its end word.
  EXPECT_EQ(counting.writes, static_cast<int>(packets));
  // Each write was checked for room first, with its own size.
  ASSERT_EQ(checks.size(), 200u + static_cast<std::size_t>(packets - 1));
  EXPECT_EQ(checks[0].size, 0);
  EXPECT_EQ(checks[0].bytes, 558);
  EXPECT_EQ(checks[1].size, 558);
}

// A message larger than the limit goes alone into a packet of its own; an
// empty packet (a header only) is never handed over.
TEST_F(PacketWriterTest, OversizedMessageGetsAPacketOfItsOwn) {
  const std::string name = dir + "arc/" + DestinationFileName(2, 200, 7, 0);
  PacketWriter writer = Writer(files, 1000);
  // A new packet takes its first message even when that is over the limit. The next message finds
  // mail in the packet and has it handed over first, so x and y are queued alone and z is left in
  // the working packet.
  writer.Append(name, Header('H'), Message(3000, 'x'));
  writer.Append(name, Header('H'), Message(3000, 'y'));
  writer.Append(name, Header('H'), Message(10, 'z'));
  writer.CloseAll();
  ASSERT_EQ(Queued().size(), 2u);
  EXPECT_EQ(ReadFile("arc/VN_Queue/" + Queued()[0]).size(), 58u + 3000 + 2);
  EXPECT_EQ(ReadFile("arc/" + DestinationFileName(2, 200, 7, 0)).size(), 58u + 10);
}

// Packets stay open between messages; past the limit the least recently
// written is closed, and opened again only to write its buffer, at its end.
TEST_F(PacketWriterTest, LeastRecentlyWrittenPacketIsClosedFirst) {
  ByteCountingFileSystem counting(files);
  PacketWriter writer = Writer(counting, 1 << 20, 2);
  const std::string a = dir + "arc/A", b = dir + "arc/B", c = dir + "arc/C";
  // In each round a is written before b, so a is the older one when a third packet needs a place.
  for (int round = 0; round < 3; ++round) {
    writer.Append(a, Header('a'), Message(10, '1'));
    writer.Append(a, Header('a'), Message(10, '2'));
    writer.Append(b, Header('b'), Message(10, '3'));
    EXPECT_LE(writer.OpenCount(), 2u);
  }
  EXPECT_EQ(counting.opens, 2);  // a and b stay open
  writer.Append(c, Header('c'), Message(10, '4'));  // closes a, the older
  writer.Append(b, Header('b'), Message(10, '5'));
  writer.Append(a, Header('a'), Message(10, '6'));  // buffered, its size known
  EXPECT_EQ(counting.opens, 3);
  writer.CloseAll();
  EXPECT_EQ(counting.opens, 4);
  EXPECT_EQ(writer.OpenCount(), 0u);
  // A packet that is opened again gets no second header: 58 bytes, the six messages of the rounds,
  // then the seventh.
  EXPECT_EQ(ReadFile("arc/A"), std::string(58, 'a') + [] {
    std::string s;
    for (int round = 0; round < 3; ++round) s += std::string(9, '1') + '\0' + std::string(9, '2') + '\0';
    return s + std::string(9, '6') + '\0';
  }());
  EXPECT_EQ(ReadFile("arc/C"), std::string(58, 'c') + std::string(9, '4') + '\0');
}

// With more packets than buffers, the fullest buffer is written to free
// one; whatever order the writes take, each packet holds its messages in
// the order they came.
TEST_F(PacketWriterTest, ThePoolsFullestBufferIsWrittenForANewPacket) {
  ByteCountingFileSystem counting(files);
  PacketWriter writer = Writer(counting, 1 << 20, kOpenPacketLimit, 2 * kPacketBufferBytes);
  const std::string a = dir + "arc/A", b = dir + "arc/B", c = dir + "arc/C";
  writer.Append(b, Header('b'), Message(100, '0'));
  // a now holds 58 + 1000 bytes and b 58 + 100, and with them both buffers of the pool are taken.
  for (int i = 0; i < 10; ++i) writer.Append(a, Header('a'), Message(100, static_cast<char>('0' + i)));
  EXPECT_EQ(counting.writes, 0);
  writer.Append(c, Header('c'), Message(100, 'x'));  // takes a's buffer, not b's older one
  EXPECT_EQ(counting.writes, 1);
  EXPECT_EQ(ReadFile("arc/A").size(), 58u + 1000);
  EXPECT_EQ(ReadFile("arc/B").size(), 0u);
  // b and c hold the two buffers, so one of them is written to make room, which is the second
  // write. CloseAll adds one for the other and one for a, 4 in all.
  writer.Append(a, Header('a'), Message(100, 'z'));
  writer.CloseAll();
  EXPECT_EQ(counting.writes, 4);
  std::string expected = std::string(58, 'a');
  for (int i = 0; i < 10; ++i) expected += std::string(99, static_cast<char>('0' + i)) + '\0';
  EXPECT_EQ(ReadFile("arc/A"), expected + std::string(99, 'z') + '\0');
  EXPECT_EQ(ReadFile("arc/B"), std::string(58, 'b') + std::string(99, '0') + '\0');
  EXPECT_EQ(ReadFile("arc/C"), std::string(58, 'c') + std::string(99, 'x') + '\0');
}

// A message larger than a buffer goes in a write of its own, behind what
// was buffered before it.
TEST_F(PacketWriterTest, AMessageLargerThanABufferIsWrittenAloneInOrder) {
  ByteCountingFileSystem counting(files);
  PacketWriter writer = Writer(counting, 1 << 20);
  const std::string a = dir + "arc/A";
  writer.Append(a, Header('a'), Message(10, '1'));
  writer.Append(a, Header('a'), Message(kPacketBufferBytes + 10, '2'));
  writer.Append(a, Header('a'), Message(10, '3'));
  writer.CloseAll();
  // The header with the first message, the large message, and the last one at the close make three
  // writes.
  EXPECT_EQ(counting.writes, 3);
  EXPECT_EQ(ReadFile("arc/A"), std::string(58, 'a') + std::string(9, '1') + '\0' +
                                   std::string(kPacketBufferBytes + 9, '2') + '\0' + std::string(9, '3') + '\0');
}

// A buffer whose write fails leaves the packet as the last good write left
// it; a packet that had nothing on disk yet is removed.
TEST_F(PacketWriterTest, AFailedBufferWriteCutsThePacketBack) {
  ShortWriteFileSystem shortWrites(files);
  // The first flush is the one good write; those after it fail half way.
  shortWrites.failFrom = 2;
  PacketWriter writer = Writer(shortWrites, 1 << 20);
  const std::string a = dir + "arc/A", b = dir + "arc/B";
  for (int i = 0; i < 3; ++i) writer.Append(a, Header('a'), Message(100, '1'));
  writer.Flush(a);
  const std::string before = ReadFile("arc/A");
  ASSERT_EQ(before.size(), 58u + 300);
  for (int i = 0; i < 3; ++i) writer.Append(a, Header('a'), Message(100, '2'));
  // 150 of the 300 buffered bytes reach the file, which must then go back from 508 to 358 bytes.
  EXPECT_EQ(101, TerminationOf([&] { writer.Flush(a); }));
  EXPECT_EQ(before, ReadFile("arc/A"));
  // b is still only in its buffer, so when its first write fails there is no earlier state to cut
  // back to and the file has to go.
  writer.Append(b, Header('b'), Message(100, '3'));
  EXPECT_EQ(101, TerminationOf([&] { writer.CloseAll(); }));
  EXPECT_FALSE(FileThere("arc/B"));
}

}  // namespace
