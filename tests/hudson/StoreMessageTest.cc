/*
 * Checks what StoreMessage writes to the base files and when it refuses to write. A test fills
 * ctx.message, imports it to a board and then reads the records back from the files, so the bytes
 * on disk are judged rather than the state in memory. The refusals are provoked by moving counters
 * or the file size to their limits; they must end with code 210 and leave the base as it was. The
 * last test feeds a stored record to LoadMessage to show that the two directions agree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/MessageText.h"
#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/HudsonRecords.h"
#include "hudson/LoadMessage.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "run/MessageRecord.h"
#include "run/PointNetMap.h"
#include "run/StoredMessage.h"

namespace {

// The constructor opens the base and the destructor closes it, so a test starts with an open base.
// A test that closes it to look at or change the files has to open it again before the next
// Import.
class StoreMessageTest : public BaseFixture {
 protected:
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  StoreMessageTest() { EXPECT_EQ(0, TerminationOf([&] { OpenMessageBase(ctx); })); }
  ~StoreMessageTest() override { CloseMessageBase(ctx); }

  void SetMessage(const std::string& text, const std::string& to = "All", const std::string& date = "04 Jul 91 18:30:00",
                  std::uint16_t attribute = 0) {
    // The reset comes first so that links, tail and addresses of an earlier message in the same
    // test do not carry over. Names are given in lower case to let the stored form show the
    // capitalisation.
    ResetMessage(ctx.message);
    SetFieldText(ctx.message.header.to, to);
    SetFieldText(ctx.message.header.from, "john doe");
    SetFieldText(ctx.message.header.subject, "a subject");
    SetFieldText(ctx.message.header.date, date);
    ctx.message.header.attribute = attribute;
    SetMessageText(ctx.message.text, text);
  }

  // Gives 0 when the message was stored and the termination code when the run was ended, 210 for a
  // full base.
  int Import(std::int16_t board) {
    return TerminationOf([&] { StoreMessage(ctx, board); });
  }

  // Decodes record `record`, counted from 0, of the 187-byte records in MSGHDR.BBS. The file is
  // read anew on each call, so the header of a message just imported is there.
  HudsonHeader Header(std::size_t record) {
    HudsonHeader h;
    std::string bytes = BaseFile("MSGHDR.BBS");
    EXPECT_GE(bytes.size(), (record + 1) * 187);
    DecodeHudsonHeader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + record * 187, 187), h);
    return h;
  }

  // The characters of a message's blocks, read straight from MSGTXT.BBS.
  std::string TextOf(const HudsonHeader& h) {
    std::string blocks = BaseFile("MSGTXT.BBS");
    std::string text;
    for (int b = 0; b < h.blockCount; ++b) {
      std::size_t at = (h.startBlock + static_cast<std::size_t>(b)) * 256;
      // The length byte goes through unsigned char: where char is signed, a full block's 255 would
      // read as -1 and turn into a huge count.
      text += blocks.substr(at + 1, static_cast<unsigned char>(blocks[at]));
    }
    return text;
  }

  // Appends net and node pairs in the order given; that order decides the text of the address
  // lines.
  static void AddLinks(LinkChain& chain, std::vector<std::pair<int, int>> links) {
    for (auto [net, node] : links) {
      LinkEntry& e = AddLinkEntry(chain);
      e.net = static_cast<std::int16_t>(net);
      e.node = static_cast<std::int16_t>(node);
    }
  }
};

// A block carries 255 characters, so 255 fit in one and 256 need two. The five messages start at
// blocks 0, 0, 1, 3 and 5 and end at 8; the empty one takes no block, so the second message starts
// at 0 as well.
TEST_F(StoreMessageTest, TextLengthsGiveWholeBlocks) {
  const struct {
    std::size_t characters;
    int blocks;
  } kCases[] = {{0, 0}, {255, 1}, {256, 2}, {510, 2}, {511, 3}};
  int start = 0;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    std::string text;
    // A running alphabet makes a lost, doubled or shifted character visible, which one repeated
    // letter would hide.
    for (std::size_t n = 0; n < c.characters; ++n) text += static_cast<char>('a' + n % 26);
    SetMessage(text);
    ASSERT_EQ(0, Import(2)) << c.characters;
    HudsonHeader h = Header(i);
    EXPECT_EQ(c.blocks, h.blockCount) << c.characters;
    EXPECT_EQ(start, h.startBlock) << c.characters;
    EXPECT_EQ(text, TextOf(h)) << c.characters;
    start += c.blocks;
  }
  std::string blocks = BaseFile("MSGTXT.BBS");
  ASSERT_EQ(8u * 256, blocks.size());
  // The last block of the 511 characters holds one, then zeros.
  EXPECT_EQ(1, blocks[7 * 256]);
  EXPECT_EQ(std::string(254, '\0'), blocks.substr(7 * 256 + 2));
  EXPECT_EQ(static_cast<char>(255), blocks[6 * 256]);
  EXPECT_EQ(5, ctx.base.info.highMsg);
  EXPECT_EQ(5, ctx.base.info.totalMsgs);
  // boardCount is indexed by board - 1, so [1] is board 2.
  EXPECT_EQ(5, ctx.base.info.boardCount[1]);
}

TEST_F(StoreMessageTest, EchomailRecordsAndFields) {
  SetMessage("Hello\r", "aLL of YOU", "04 Jul 91 18:30:00", 0x0101);  // private, local
  ctx.message.tail = " * Origin: test (2:250/20)\r";
  AddLinks(ctx.message.seenBy, {{1, 1}, {1, 2}, {1, 3}, {2, 5}});
  AddLinks(ctx.message.path, {{250, 20}});
  ctx.message.origin.net = 250;  // echomail keeps the header's addresses 0
  // FindAreaByTag takes no tag argument; it looks for currentTag, which therefore has to be set
  // first. The entry it returns is the one the import must mark with newMail.
  ctx.areas.currentTag = "FIDO.TEST";
  AreaEntry* area = FindAreaByTag(ctx.areas);
  ASSERT_NE(nullptr, area);
  ASSERT_EQ(0, Import(2));
  EXPECT_TRUE(area->newMail);

  HudsonHeader h = Header(0);
  EXPECT_EQ(1, h.msgNumber);
  EXPECT_EQ("All Of You", h.toName.view());
  EXPECT_EQ("John Doe", h.fromName.view());
  EXPECT_EQ("A Subject", h.subject.view());
  EXPECT_EQ("18:30", h.postTime.view());
  EXPECT_EQ("07-04-91", h.postDate.view());
  EXPECT_EQ(2, h.board);
  EXPECT_EQ(0x48, h.msgAttr);
  EXPECT_EQ(0, h.netAttr);
  EXPECT_EQ(0, h.origNet);
  EXPECT_EQ(0, h.destNet);
  // The stored text is the message, its tail, then SEEN-BY and PATH. A net is written when it
  // differs from the entry before, so 1/1, 1/2, 1/3, 2/5 shrink to "1/1 2 3 2/5".
  EXPECT_EQ("Hello\r * Origin: test (2:250/20)\r\x01SEEN-BY: 1/1 2 3 2/5\r\n\x01PATH: 250/20\r\n", TextOf(h));

  std::string index = BaseFile("MSGIDX.BBS");
  // An index record is three bytes: the message number, low byte first, and the board.
  EXPECT_EQ(std::string("\x01\x00\x02", 3), index);
  std::string to = BaseFile("MSGTOIDX.BBS");
  ASSERT_EQ(36u, to.size());
  // The literal is split because the A of "All" is a hex digit and would become part of the
  // escape. One length byte, 10 characters and 25 zeros make the 36 bytes of the record.
  EXPECT_EQ(std::string("\x0A" "All Of You") + std::string(25, '\0'), to);
}

TEST_F(StoreMessageTest, AddressLinesWrapAt70AndCrossBlocks) {
  SetMessage(std::string(240, 'x'));
  std::vector<std::pair<int, int>> links;
  // Ten nodes in each of the nets 100, 101 and 102. A line with one net is 63 characters including
  // the 01 byte, and a further " 101/1010" would bring it to 72, so the lines break at the change
  // of net.
  for (int i = 0; i < 30; ++i) links.emplace_back(100 + i / 10, 1000 + i);
  AddLinks(ctx.message.seenBy, links);
  ASSERT_EQ(0, Import(3));
  std::string expected = std::string(240, 'x') +
                         "\x01SEEN-BY: 100/1000 1001 1002 1003 1004 1005 1006 1007 1008 1009\r\n"
                         "\x01SEEN-BY: 101/1010 1011 1012 1013 1014 1015 1016 1017 1018 1019\r\n"
                         "\x01SEEN-BY: 102/1020 1021 1022 1023 1024 1025 1026 1027 1028 1029\r\n";
  // Each line holds at most 70 characters before its CR LF.
  EXPECT_EQ(expected, TextOf(Header(0)));
  // 240 characters and three lines of 65 with their CR LF make 435, hence two blocks. The body
  // leaves 15 characters free in the first block, so the first SEEN-BY line runs across the
  // boundary.
  EXPECT_EQ(TextBlocksFor(static_cast<std::int64_t>(expected.size())), Header(0).blockCount);
}

// The stored form of SEEN-BY and PATH: byte 01 before each keyword, CR LF
// after each line, the entries in chain order with repeats and points kept
// as they came. The expected texts were recorded from the build before this
// form shared the line folding of the packed one; the whole MSGTXT.BBS is
// compared with blocks built here from them.
TEST_F(StoreMessageTest, StoredAddressLinesKeepTheirBytes) {
  struct Entry { int net, node, point; };
  // 9 + 7 + 10 * 5 + 4: the SEEN-BY line is full at 70, the next node wraps.
  std::vector<Entry> fill70{{100, 10, 0}};
  for (int n = 1000; n < 1010; ++n) fill70.push_back({100, n, 0});
  fill70.push_back({100, 100, 0});
  fill70.push_back({100, 1010, 0});
  // 9 + 7 + 9 * 5 + 6 = 67: the next " 100" would make 71.
  std::vector<Entry> fill71{{100, 10, 0}};
  // The keyword counts towards the limit. As SEEN-BY this chain has to wrap before its last node,
  // while the shorter "PATH: " leaves room for it: 64 characters after 10000, 68 with " 100".
  for (int n = 1000; n < 1009; ++n) fill71.push_back({100, n, 0});
  fill71.push_back({100, 10000, 0});
  fill71.push_back({100, 100, 0});
  std::vector<Entry> many;
  // The net changes at multiples of 7: nodes 1 to 6 are in net 200, 7 to 13 in 201, and 147 to 150
  // in 221. Lines thus break both between nets and inside one, and a line that continues a net
  // must name it again, as "207/49 50" followed by "207/51".
  for (int i = 1; i <= 150; ++i) many.push_back({200 + i / 7, i, 0});
  const struct {
    const char* what;
    std::vector<Entry> seenBy, path;
    const char* expected;
  } kCases[] = {
      {"unsorted, repeats, a net coming back",
       {{5, 1, 0}, {3, 2, 0}, {5, 1, 0}, {5, 3, 0}, {3, 2, 0}}, {{3, 2, 0}, {3, 2, 0}},
       "\x01SEEN-BY: 5/1 3/2 5/1 3 3/2\r\n"
       "\x01PATH: 3/2 2\r\n"},
      {"points written as their node", {{250, 20, 1}, {250, 20, 0}, {250, 21, 7}}, {{250, 20, 3}},
       "\x01SEEN-BY: 250/20 20 21\r\n"
       "\x01PATH: 250/20\r\n"},
      {"negative and widest numbers", {{-1, -1, 0}, {32767, 32767, 0}, {32767, -32768, 0}}, {{-32768, -32768, 0}},
       "\x01SEEN-BY: -1/-1 32767/32767 -32768\r\n"
       "\x01PATH: -32768/-32768\r\n"},
      // The one change on purpose: the old writer took net 0 for the net
      // before the first entry and wrote a first entry of net 0 as a bare
      // node; it now has its net like every other first entry.
      {"net 0 first and later", {{0, 5, 0}, {0, 6, 0}, {1, 1, 0}, {0, 7, 0}}, {{0, 9, 0}},
       "\x01SEEN-BY: 0/5 6 1/1 0/7\r\n"
       "\x01PATH: 0/9\r\n"},
      {"path only", {}, {{250, 20, 0}, {251, 1, 0}}, "\x01PATH: 250/20 251/1\r\n"},
      {"seen-by only", {{250, 20, 0}}, {}, "\x01SEEN-BY: 250/20\r\n"},
      {"a line of exactly 70 and one of 71", fill70, fill71,
       "\x01SEEN-BY: 100/10 1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 100\r\n"
       "\x01SEEN-BY: 100/1010\r\n"
       "\x01PATH: 100/10 1000 1001 1002 1003 1004 1005 1006 1007 1008 10000 100\r\n"},
      {"a SEEN-BY line that would be 71", fill71, {},
       "\x01SEEN-BY: 100/10 1000 1001 1002 1003 1004 1005 1006 1007 1008 10000\r\n"
       "\x01SEEN-BY: 100/100\r\n"},
      {"many lines over several blocks", many, many,
       "\x01SEEN-BY: 200/1 2 3 4 5 6 201/7 8 9 10 11 12 13 202/14 15 16 17 18 19\r\n"
       "\x01SEEN-BY: 202/20 203/21 22 23 24 25 26 27 204/28 29 30 31 32 33 34\r\n"
       "\x01SEEN-BY: 205/35 36 37 38 39 40 41 206/42 43 44 45 46 47 48 207/49 50\r\n"
       "\x01SEEN-BY: 207/51 52 53 54 55 208/56 57 58 59 60 61 62 209/63 64 65 66\r\n"
       "\x01SEEN-BY: 209/67 68 69 210/70 71 72 73 74 75 76 211/77 78 79 80 81 82\r\n"
       "\x01SEEN-BY: 211/83 212/84 85 86 87 88 89 90 213/91 92 93 94 95 96 97\r\n"
       "\x01SEEN-BY: 214/98 99 100 101 102 103 104 215/105 106 107 108 109 110\r\n"
       "\x01SEEN-BY: 215/111 216/112 113 114 115 116 117 118 217/119 120 121 122\r\n"
       "\x01SEEN-BY: 217/123 124 125 218/126 127 128 129 130 131 132 219/133 134\r\n"
       "\x01SEEN-BY: 219/135 136 137 138 139 220/140 141 142 143 144 145 146\r\n"
       "\x01SEEN-BY: 221/147 148 149 150\r\n"
       "\x01PATH: 200/1 2 3 4 5 6 201/7 8 9 10 11 12 13 202/14 15 16 17 18 19 20\r\n"
       "\x01PATH: 203/21 22 23 24 25 26 27 204/28 29 30 31 32 33 34 205/35 36 37\r\n"
       "\x01PATH: 205/38 39 40 41 206/42 43 44 45 46 47 48 207/49 50 51 52 53 54\r\n"
       "\x01PATH: 207/55 208/56 57 58 59 60 61 62 209/63 64 65 66 67 68 69 210/70\r\n"
       "\x01PATH: 210/71 72 73 74 75 76 211/77 78 79 80 81 82 83 212/84 85 86 87\r\n"
       "\x01PATH: 212/88 89 90 213/91 92 93 94 95 96 97 214/98 99 100 101 102 103\r\n"
       "\x01PATH: 214/104 215/105 106 107 108 109 110 111 216/112 113 114 115 116\r\n"
       "\x01PATH: 216/117 118 217/119 120 121 122 123 124 125 218/126 127 128 129\r\n"
       "\x01PATH: 218/130 131 132 219/133 134 135 136 137 138 139 220/140 141 142\r\n"
       "\x01PATH: 220/143 144 145 146 221/147 148 149 150\r\n"},
  };
  // The cases are stored one after another in the same base, so the record number runs along with
  // them, and later texts start at a block other than 0.
  std::size_t record = 0;
  for (const auto& c : kCases) {
    SetMessage("Body\r");
    ctx.message.tail = " * Origin: x (2:250/20)\r";
    for (const Entry& e : c.seenBy) {
      LinkEntry& l = AddLinkEntry(ctx.message.seenBy);
      // The new entry is set to its defaults before net, node and point are filled in, so no other
      // field of it depends on earlier use.
      l = LinkEntry{};
      l.net = static_cast<std::int16_t>(e.net), l.node = static_cast<std::int16_t>(e.node);
      l.point = static_cast<std::int16_t>(e.point);
    }
    for (const Entry& e : c.path) {
      LinkEntry& l = AddLinkEntry(ctx.message.path);
      l = LinkEntry{};
      l.net = static_cast<std::int16_t>(e.net), l.node = static_cast<std::int16_t>(e.node);
      l.point = static_cast<std::int16_t>(e.point);
    }
    ASSERT_EQ(0, Import(2)) << c.what;
    const HudsonHeader h = Header(record++);
    std::string text = TextOf(h);
    std::string expected = std::string("Body\r * Origin: x (2:250/20)\r") + c.expected;
    std::string blocks;
    // Builds the blocks as they must lie in the file: a length byte, up to 255 characters and
    // zeros to the end. TextOf reads only the counted characters and would not notice wrong
    // padding, which the raw comparison below does.
    for (std::size_t at = 0; at < expected.size(); at += 255) {
      std::string part = expected.substr(at, 255);
      blocks += static_cast<char>(part.size()) + part + std::string(255 - part.size(), '\0');
    }
    EXPECT_EQ(expected, text) << c.what;
    EXPECT_TRUE(blocks == BaseFile("MSGTXT.BBS").substr(static_cast<std::size_t>(h.startBlock) * 256,
                                                        static_cast<std::size_t>(h.blockCount) * 256))
        << c.what;
  }
}

TEST_F(StoreMessageTest, NoSeenByAndNoPathKeepTextAndTail) {
  // Both chains are filled although neither may be written, so that their absence from the text is
  // due to the two settings and not to empty chains.
  ctx.settings.noSeenBy = true;
  ctx.settings.noPath = true;
  SetMessage("Body\r");
  ctx.message.tail = " * Origin: x (1:2/3)\r";
  AddLinks(ctx.message.seenBy, {{1, 1}});
  AddLinks(ctx.message.path, {{1, 1}});
  ASSERT_EQ(0, Import(2));
  EXPECT_EQ("Body\r * Origin: x (1:2/3)\r", TextOf(Header(0)));
}

// A message without text still gets a header. Its start block is the block count at that moment, 2
// after the 300 characters before it, and the text file does not grow.
TEST_F(StoreMessageTest, EmptyMessageTakesNoBlock) {
  SetMessage(std::string(300, 'y'));
  ASSERT_EQ(0, Import(2));
  SetMessage("");
  ASSERT_EQ(0, Import(2));
  EXPECT_EQ(0, Header(1).blockCount);
  EXPECT_EQ(2, Header(1).startBlock);
  EXPECT_EQ(2u * 256, BaseFile("MSGTXT.BBS").size());
}

// The month is recognised in upper case too, the day is padded to two digits, and the year keeps
// its last two: 1991 gives 91, 100 gives 00, 5 gives 05. The time loses its seconds but is not
// padded, so 1:02 stays. An empty date becomes 01-00-00 with an empty time.
TEST_F(StoreMessageTest, DateTable) {
  const struct {
    const char* date;
    const char* postDate;
    const char* postTime;
  } kCases[] = {
      {"04 Jul 86 18:30:00", "07-04-86", "18:30"}, {"04 Jul 100 18:30:00", "07-04-00", "18:30"},
      {"04 Jul 1991 18:30:00", "07-04-91", "18:30"}, {"04 Jul 5 18:30:00", "07-04-05", "18:30"},
      {"4 JAN 91 1:02", "01-04-91", "1:02"},        {"31 Dec 99 23:59:59", "12-31-99", "23:59"},
      {"", "01-00-00", ""},
  };
  // Each case adds one record, so case i is header i.
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SetMessage("x", "All", kCases[i].date);
    ASSERT_EQ(0, Import(2));
    HudsonHeader h = Header(i);
    EXPECT_EQ(kCases[i].postDate, h.postDate.view()) << kCases[i].date;
    EXPECT_EQ(kCases[i].postTime, h.postTime.view()) << kCases[i].date;
  }
}

TEST_F(StoreMessageTest, NetmailBoardGetsSysopBitAndAddresses) {
  ASSERT_EQ("Jane Sysop", ctx.settings.sysopName);
  const struct {
    // The addressee is replaced when the whole name is "sysop", in either case. "sysop jones"
    // merely starts with it and is capitalised like another name.
    const char* to;
    const char* stored;
  } kCases[] = {{"SYSOP", "Jane Sysop"}, {"sysop jones", "Sysop Jones"}, {"sysop", "Jane Sysop"}};
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SetMessage("netmail\r", kCases[i].to, "04 Jul 91 18:30:00", 0x0012);  // crash, file attached
    ctx.message.origin = MakeAddress(3, 300, 30, 0, 0);
    ctx.message.destination = MakeAddress(2, 250, 10, 0, 0);
    ASSERT_EQ(0, Import(1));
    HudsonHeader h = Header(i);
    EXPECT_EQ(kCases[i].stored, h.toName.view()) << kCases[i].to;
    EXPECT_EQ(0x04, h.msgAttr);
    // Crash and file attached, 0x0012 in the message's word, are stored as 0x0C in netAttr.
    EXPECT_EQ(0x0C, h.netAttr);
    EXPECT_EQ(3, h.origZone);
    EXPECT_EQ(300, h.origNet);
    EXPECT_EQ(30, h.origNode);
    EXPECT_EQ(2, h.destZone);
    EXPECT_EQ(250, h.destNet);
    EXPECT_EQ(10, h.destNode);
  }
  std::string to = BaseFile("MSGTOIDX.BBS");
  // The to-index has to carry the replaced name as well, not the SYSOP that was typed; position 0
  // is its length byte.
  EXPECT_EQ("Jane Sysop", to.substr(1, 10));
}

TEST_F(StoreMessageTest, PointNetRewritingOnTheNetmailBoard) {
  ctx.settings.ownAddresses->entries[0].pointNet = 901;
  // From one of our points to another: both take the point-net form.
  SetMessage("x");
  // The last two arguments are point net and point. Both ends use point net 901, so the net
  // becomes 901 and the node becomes the point: 250/10 with point 5 is stored as 901/5.
  ctx.message.origin = MakeAddress(2, 250, 10, 901, 3);
  ctx.message.destination = MakeAddress(2, 250, 10, 901, 5);
  ASSERT_EQ(0, Import(1));
  EXPECT_EQ(901, Header(0).destNet);
  EXPECT_EQ(5, Header(0).destNode);
  EXPECT_EQ(901, Header(0).origNet);
  EXPECT_EQ(3, Header(0).origNode);
  EXPECT_EQ(901, ctx.message.destination.net) << "the message in hand is rewritten too";
  // To our node from a foreign point with its own point net: the key is the
  // origin's point net, the destination stays, and the origin is not
  // rewritten because its point net is not the destination's net.
  SetMessage("x");
  ctx.message.origin = MakeAddress(2, 300, 1, 777, 4);
  ctx.message.destination = MakeAddress(2, 250, 10, 0, 0);
  ASSERT_EQ(0, Import(1));
  EXPECT_EQ(250, Header(1).destNet);
  EXPECT_EQ(300, Header(1).origNet);
  EXPECT_EQ(1, Header(1).origNode);
  // A point of a foreign point net is not ours: the origin's key (none)
  // leaves it alone.
  SetMessage("x");
  ctx.message.origin = MakeAddress(2, 250, 10, 0, 0);
  ctx.message.destination = MakeAddress(2, 300, 1, 777, 4);
  ASSERT_EQ(0, Import(1));
  EXPECT_EQ(300, Header(2).destNet);
  EXPECT_EQ(1, Header(2).destNode);
}

TEST_F(StoreMessageTest, HighestMessageNumberIsStoredThenTheBaseIsFull) {
  // Raising the counter in memory stands in for 32766 stored messages. The next number, 32767, is
  // the largest a signed 16-bit field holds.
  ctx.base.info.highMsg = 32766;
  SetMessage("last one");
  ASSERT_EQ(0, Import(2));
  EXPECT_EQ(32767, Header(0).msgNumber);
  // The base is closed and opened again so that the refusal rests on what the files say and not on
  // the counter set above. The snapshot is taken after that, because opening and closing may
  // themselves write.
  ASSERT_TRUE(CloseMessageBase(ctx).ok());
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(ctx); }));
  std::string before = BaseState();
  WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
  SetMessage("one too many");
  EXPECT_EQ(210, Import(2));
  EXPECT_EQ(before, BaseState());
  EXPECT_EQ(std::vector<std::string>{"# Message base full: message number 32767 is taken; purge the base and run again"},
            LogEntries());
}

TEST_F(StoreMessageTest, TextBlocksEndAt65535) {
  constexpr int k = 3;
  ASSERT_TRUE(CloseMessageBase(ctx).ok());
  // The file is extended while the base is closed, so that the next open finds 65532 blocks. Four
  // more would make 65536 and are refused; three end at exactly 65535 and fit.
  std::filesystem::resize_file(Path("bbs/MSGTXT.BBS"), (65535 - k) * 256);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(ctx); }));
  SetMessage(std::string(k * 255 + 1, 'z'));  // k + 1 blocks
  std::string before = BaseState();
  EXPECT_EQ(210, Import(2));
  EXPECT_EQ(before, BaseState());
  EXPECT_NE(std::string::npos, LogEntries().back().find("Message base full: MSGTXT.BBS holds 65532 text blocks, 4 more"));
  SetMessage(std::string(k * 255, 'z'));
  ASSERT_EQ(0, Import(2));
  EXPECT_EQ(65532, Header(0).startBlock);
  EXPECT_EQ(k, Header(0).blockCount);
  EXPECT_EQ(65535u * 256, std::filesystem::file_size(Path("bbs/MSGTXT.BBS")));
}

TEST_F(StoreMessageTest, FullBoardAndFullBaseStopBeforeWriting) {
  // Index 2 is board 3. Its full counter stops imports to that board, while board 2 still takes
  // one until the total is full too. The single header of 187 bytes at the end shows that neither
  // refusal wrote a record.
  ctx.base.info.boardCount[2] = 32767;
  SetMessage("x");
  EXPECT_EQ(210, Import(3));
  EXPECT_NE(std::string::npos, LogEntries().back().find("32767 messages on board 3"));
  EXPECT_EQ(0, Import(2));
  ctx.base.info.totalMsgs = 32767;
  EXPECT_EQ(210, Import(2));
  EXPECT_NE(std::string::npos, LogEntries().back().find("32767 messages in the base"));
  EXPECT_EQ(187u, BaseFile("MSGHDR.BBS").size());
}

TEST_F(StoreMessageTest, LoadGivesBackWhatWasImported) {
  SetMessage("Line one\rLine two\r", "All", "04 Jul 91 18:30:00", 0x1103);
  ASSERT_EQ(0, Import(2));
  HudsonHeader h = Header(0);
  // The constant is a bit number, hence the shift. The import leaves this bit clear, and
  // LoadMessage names an area only when it is set, so the test sets it by hand.
  h.msgAttr = static_cast<std::uint8_t>(h.msgAttr | 1u << kMsgAttrEchomailWaiting);
  ASSERT_TRUE(LoadMessage(ctx, 0, h));
  EXPECT_EQ("Line one\rLine two\r", ctx.message.text.view());
  EXPECT_EQ("FIDO.TEST", ctx.message.areaTag);
  EXPECT_EQ("All", FieldText(ctx.message.header.to));
  EXPECT_EQ("John Doe", FieldText(ctx.message.header.from));
  EXPECT_EQ("A Subject", FieldText(ctx.message.header.subject));
  // The seconds must be 00 in the original, since the stored time has none and loading fills in
  // 00.
  EXPECT_EQ("04 Jul 91 18:30:00", FieldText(ctx.message.header.date));
  EXPECT_EQ(0x1103, ctx.message.header.attribute);
}

}  // namespace
