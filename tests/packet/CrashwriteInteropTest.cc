/*
 * Has crashwrite write a packet, then checks that our header decoder and PacketReader recover what
 * was put in. The constructor sets up the own address and the area link, Crashwrite runs the
 * program and returns the packet's path, and ReadFirst decodes the header and reads up to the
 * packet's end. The tests then look at the returned header, at ctx.message and at text_. One
 * covers echomail from a point, the other netmail into another zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "packet/PacketHeader.h"
#include "packet/PacketReader.h"
#include "run/Log.h"
#include "run/StoredMessage.h"
#include "support/LinkText.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"

namespace {

constexpr const char* kCrashwrite = "/usr/bin/crashwrite";

// Packets written by Debian's crashmail tools (crashwrite: a type 2+ header
// from product 0xFE, FSC-0039 fields, INTL/FMPT/TOPT kludges) are read with
// the fields and addresses they carry.
class CrashwriteInteropTest : public RunFixture {
 protected:
  // The own address 2:200/100 is the one Crashwrite gives as PKTTOADDR. The link of TEST.ECHO
  // matches the sender's node 2:200/207 without its point, and the echomail test takes its zone
  // from here.
  CrashwriteInteropTest() {
    AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 100, 0, 0, false, 0};
    AreaEntry& area = AllocateArea(ctx.areas.head);
    area.tag = "TEST.ECHO";
    AddLinkEntry(area.links) = LinkEntry{2, 200, 207, 0, 0, false, 0};
  }

  // Returns a bool because GTEST_SKIP leaves only the function it stands in; each test has to skip
  // for itself.
  bool PeerReady() {
    if (std::filesystem::exists(kCrashwrite)) return true;
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "crashwrite (crashmail) is not installed";
    return false;
  }

  // Runs crashwrite with `arguments` behind "DIR <out>" and returns the path
  // of the one packet it wrote.
  std::string Crashwrite(std::vector<std::string> arguments) {
    std::string out = MakeDir("cw");
    WriteFile("text.txt", "Line one\nLine two\n");
    // The directory goes in front and the common arguments behind, so a test passes only what is
    // special to its message. text.txt is named without a path and is found because the program
    // runs in dir.
    arguments.insert(arguments.begin(), {"DIR", out});
    for (const char* a : {"TEXT", "text.txt", "PKTTOADDR", "2:200/100", "PASSWORD", "secret"}) arguments.push_back(a);
    ProcessResult r = RunProgram(kCrashwrite, arguments, dir);
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::vector<DirEntry> found;
    EXPECT_TRUE(files.FindFiles(out + "*.pkt", found).ok());
    EXPECT_EQ(1u, found.size());
    // ASSERT macros need a void function, so a missing packet is reported above and an empty path
    // returned, which keeps found[0] from being read.
    return found.empty() ? std::string() : out + found[0].name;
  }

  // Decodes the header and reads the first message into ctx.message.
  PacketHeader ReadFirst(const std::string& packet, PacketReadResult& result, PacketReadResult& after) {
    PacketHeader header;
    // ReadFile takes names relative to dir, while `packet` is a full path.
    std::string bytes = ReadFile(packet.substr(dir.size()));
    EXPECT_TRUE(DecodePacketHeader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                   header));
    FileHandle f;
    EXPECT_TRUE(files.OpenFile(packet, OpenMode::Read, f).ok());
    // The reader expects the file to stand at the first message, behind the header decoded above.
    EXPECT_TRUE(files.Seek(f, kPacketHeaderBytes).ok());
    RunLog readerLog(ctx);
    PacketReader reader(PacketReaderHandle{ctx.files(), ctx.settings, ctx.areas, readerLog});
    reader.Start(f, kPacketHeaderBytes, PacketOrigin{});
    std::int32_t next = 0;
    result = reader.Read(ctx.message, next);
    // The text is copied now because the second Read reuses ctx.message; unlike the fields saved
    // below, it is not put back.
    std::string text(ctx.message.text.view());
    text_ = text;
    std::int32_t ignored = 0;
    // Stays at this value if the first read fails, so a test expecting End cannot pass by
    // accident.
    after = PacketReadResult::Message;
    if (result == PacketReadResult::Message) {
      // Keep the first message; read on only to see the packet end.
      StoredMessage header1 = ctx.message.header;
      // The second Read overwrites these as well, so they are kept aside and restored for the
      // tests.
      LinkEntry origin = ctx.message.origin, destination = ctx.message.destination;
      std::string tag = ctx.message.areaTag;
      after = reader.Read(ctx.message, ignored);
      ctx.message.header = header1;
      ctx.message.origin = origin;
      ctx.message.destination = destination;
      ctx.message.areaTag = tag;
    }
    files.CloseFile(f);
    return header;
  }

  std::string text_;
};

TEST_F(CrashwriteInteropTest, EchomailFromAPoint) {
  if (!PeerReady()) GTEST_SKIP() << "crashwrite is not installed";
  std::string packet = Crashwrite({"FROMNAME", "Test User", "FROMADDR", "2:200/207.5", "TONAME", "All", "AREA",
                                   "TEST.ECHO", "SUBJECT", "Test", "ORIGIN", "Test origin"});
  PacketReadResult result, after;
  PacketHeader header = ReadFirst(packet, result, after);
  PacketAddresses a = TrustedPacketAddresses(header);
  EXPECT_TRUE(a.typeTwoPlus);
  EXPECT_EQ("2:200/207.5", AddressText(a.origin));
  EXPECT_EQ("2:200/100.0", AddressText(a.destination));
  EXPECT_EQ("secret", PacketPasswordText(header));
  EXPECT_EQ(2, header.packetType);

  ASSERT_EQ(PacketReadResult::Message, result);
  EXPECT_EQ(PacketReadResult::End, after);
  const StoredMessage& h = ctx.message.header;
  EXPECT_EQ("Test User", FieldText(h.from));
  EXPECT_EQ("All", FieldText(h.to));
  EXPECT_EQ("Test", FieldText(h.subject));
  EXPECT_EQ("TEST.ECHO", ctx.message.areaTag);
  // Position 0: no AREA line or other kludge may be left in front of the MSGID.
  EXPECT_EQ(0u, text_.find("\x01MSGID: 2:200/207.5 ")) << text_;
  EXPECT_NE(std::string::npos, text_.find("\rLine one\rLine two\r")) << text_;
  EXPECT_NE(std::string::npos, text_.find("\r * Origin: Test origin (2:200/207.5)\r")) << text_;
  // Echomail names nodes only; the zone comes from the area's link.
  EXPECT_EQ("2:200/207.0", LinkText(ctx.message.origin));
  // For echomail only the zone of the destination is filled in.
  EXPECT_EQ("2:0/0.0", LinkText(ctx.message.destination));
}

TEST_F(CrashwriteInteropTest, NetmailWithIntlAndPointKludges) {
  if (!PeerReady()) GTEST_SKIP() << "crashwrite is not installed";
  // The packet goes to our node 2:200/100 but the message to 3:300/100.2. A packed message has
  // room for net and node only, so zone 3 must come from INTL and points 5 and 2 from FMPT and
  // TOPT.
  std::string packet = Crashwrite({"FROMNAME", "Test User", "FROMADDR", "2:200/207.5", "TONAME", "Sysop", "TOADDR",
                                   "3:300/100.2", "SUBJECT", "Hello"});
  PacketReadResult result, after;
  ReadFirst(packet, result, after);
  ASSERT_EQ(PacketReadResult::Message, result);
  EXPECT_EQ(PacketReadResult::End, after);
  EXPECT_EQ("Sysop", FieldText(ctx.message.header.to));
  EXPECT_EQ("Hello", FieldText(ctx.message.header.subject));
  // An empty area tag is what sets netmail apart from echomail.
  EXPECT_TRUE(ctx.message.areaTag.empty());
  EXPECT_EQ("2:200/207.5", LinkText(ctx.message.origin));
  EXPECT_EQ("3:300/100.2", LinkText(ctx.message.destination));
  // The addressing kludges are gone; the others stay.
  EXPECT_EQ(0u, text_.find("\x01MSGID: 2:200/207.5 ")) << text_;
  EXPECT_EQ(std::string::npos, text_.find("INTL"));
  EXPECT_EQ(std::string::npos, text_.find("FMPT"));
  EXPECT_EQ(std::string::npos, text_.find("TOPT"));
}

}  // namespace
