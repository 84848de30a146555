// varno-pkt on hand-made packets: what the reader objects to, the header
// checks of a node, and the password kept out of sight.
#include "pkttool/PacketTool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "packet/PacketBytes.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

// What one call of the tool leaves behind. `code` starts at -1, a value no case here expects.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// A header of product 53 from 2:250/origNode to 2:250/destNode with `password`.
std::string Head(const std::string& password = "", std::int16_t destNode = 10, std::int16_t origNode = 20) {
  // Each field is overwritten in place with a string of its own width, so the header keeps its
  // length of 58 bytes and the message offsets the tests expect stay right. The destination node
  // comes before the origin in the arguments: Head("SECRET", 20, 10) is a packet from node 10 to
  // node 20.
  std::string h = PacketHead();
  h.replace(0, 2, Word(static_cast<std::uint16_t>(origNode)));
  h.replace(2, 2, Word(static_cast<std::uint16_t>(destNode)));
  h.replace(20, 2, Word(250));
  h.replace(22, 2, Word(250));
  // Appending eight NULs before cutting to eight gives a field of fixed width: SECRET becomes six
  // letters and two NULs, and a longer password would lose its tail rather than shift the fields
  // behind it.
  h.replace(26, 8, (password + std::string(8, '\0')).substr(0, 8));
  h.replace(34, 4, Word(2) + Word(2));
  return h;
}

// An echomail text with one line of each kind `show` sorts out: area, kludges, tear line, origin
// and one SEEN-BY. The listing test expects exactly these values, the count of SEEN-BY lines among
// them.
std::string EchoText() {
  return "AREA:FIDO.TEST\r\x01MSGID: 2:250/20 12345678\rHello\r--- test\r * Origin: Peer (2:250/20)\r"
         "SEEN-BY: 250/10 20\r\x01PATH: 250/20\r";
}

class PacketToolTest : public RunFixture {
 protected:
  // Runs the tool inside the test process on the fixture's file system, clock and console. The
  // streams are local, so no output carries over from one call to the next within a test.
  ToolRun Pkt(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    Platform platform{files, clock, console, userBreak};
    ToolRun run;
    run.code = RunPacketTool(platform, arguments, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }
};

TEST_F(PacketToolTest, HelpVersionAndUsageErrors) {
  // A sound packet is in place, so the cases that name it can fail only on their arguments.
  WriteFile("p.pkt", Head() + Packed("Hi\r") + Word(0));
  // Usage errors exit with 2, while a faulty or unreadable packet gives 1 in the tests below. The
  // second case shows that -h wins over a complete command.
  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* out;
    const char* err;
  } kCases[] = {
      {{"--help"}, 0, "Usage: varno-pkt COMMAND FILE", ""},
      {{"check", "p.pkt", "-h"}, 0, "Usage: varno-pkt COMMAND FILE", ""},
      {{"--version"}, 0, "varno-pkt 1.16\n", ""},
      {{"-z"}, 2, "", "varno-pkt: unknown option -z (varno-pkt --help shows the usage)\n"},
      {{"show", "p.pkt", "--pasword"}, 2, "", "varno-pkt: unknown option --pasword (varno-pkt --help shows the usage)\n"},
      {{"show"}, 2, "", "varno-pkt: show takes one packet file (varno-pkt --help shows the usage)\n"},
      {{"toss", "p.pkt"}, 2, "", "varno-pkt: unknown command toss (varno-pkt --help shows the usage)\n"},
      {{"check", "p.pkt", "--password"}, 2, "", "varno-pkt: --password belongs to show (varno-pkt --help shows the usage)\n"},
      {{"check", "p.pkt", "--control"}, 2, "", "varno-pkt: --control needs a value (varno-pkt --help shows the usage)\n"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    ToolRun run = Pkt(c.arguments);
    EXPECT_EQ(c.code, run.code) << line;
    // The output only has to begin with the expected text, so the usage text can grow without
    // touching this table; the error text must match whole.
    EXPECT_EQ(0u, run.out.find(c.out)) << line << "\n" << run.out;
    EXPECT_EQ(c.err, run.err) << line;
  }
  // The calls above go round main(). These two start the built program, to see that arguments and
  // exit codes pass through it.
  ProcessResult help = RunProgram(VARNO_PKT_BINARY, {"-h"}, dir);
  EXPECT_EQ(0, help.exitCode);
  EXPECT_EQ(0u, help.output.find("Usage: varno-pkt")) << help.output;
  ProcessResult bad = RunProgram(VARNO_PKT_BINARY, {"--frob"}, dir);
  EXPECT_EQ(2, bad.exitCode);
  EXPECT_EQ("", bad.output);
}

TEST_F(PacketToolTest, CheckFailsOnWhatTheReaderReports) {
  const std::string good = Head() + Packed(EchoText()) + Word(0);
  // One character field per limit the reader enforces: 80 characters against 71 for the subject,
  // and 40 and 36 against 35 for the names. The 36 is the smallest length that gets cut.
  PackedFields longSubject;
  longSubject.subject = std::string(80, 's');
  PackedFields longNames;
  longNames.to = std::string(40, 't');
  longNames.from = std::string(36, 'f');
  std::string wrongType = good;
  // Offset 18 holds the packet type, the same offset that `show` lists for it.
  wrongType.replace(18, 2, Word(1));
  // A line marked (note) leaves the exit code at 0; the other reports make it 1. With default
  // fields a message takes 50 bytes more than its text: 16000 characters give the 16050 bytes
  // reported, and a second message behind "One\r" starts at 58 + 54 = 112.
  const struct {
    const char* name;
    std::string bytes;
    int code;
    std::string line;
  } kCases[] = {
      {"good", good, 0, "no fault found"},
      {"header only", Head(), 0, "no fault found"},
      {"no end word", Head() + Packed("Hi\r"), 0, "no end word (a working packet, or one cut behind a message) (note)"},
      {"trailing bytes", good + "junk", 0, "4 bytes behind the end word (note)"},
      {"shorter than a header", Head().substr(0, 30), 1,
       "short packet: 30 bytes, less than the 58 of a packet header"},
      {"cut inside the text", good.substr(0, good.size() - 10), 1,
       "short packet: the file ends inside message 1 at offset 58"},
      {"wrong packet type", wrongType, 1, "wrong type: packet type 1, not 2"},
      {"wrong message type", Head() + Packed("One\r") + Packed(PackedFields{}, 3) + Word(0), 1,
       "wrong type: message 2 at offset 112 has message type 3, not 2"},
      {"over 15K", Head() + Packed(std::string(16000, 'x')) + Packed("After\r") + Word(0), 1,
       "message 1 at offset 58 is larger than 15K: varno skips it (16050 bytes)"},
      {"subject cut", Head() + Packed(longSubject) + Word(0), 1,
       "message 1 at offset 58: fields longer than the packet format allows, cut: subject (71)"},
      {"names cut", Head() + Packed(longNames) + Word(0), 1,
       "message 1 at offset 58: fields longer than the packet format allows, cut: to (35), from (35)"},
  };
  for (const auto& c : kCases) {
    WriteFile("p.pkt", c.bytes);
    ToolRun run = Pkt({"check", "p.pkt"});
    EXPECT_EQ(c.code, run.code) << c.name << "\n" << run.out << run.err;
    // The file name in front and the line end behind pin the whole line, so a report with more or
    // less text does not match; further lines may stand around it.
    EXPECT_NE(std::string::npos, run.out.find("p.pkt: " + c.line + "\n")) << c.name << "\n" << run.out;
  }

  // Every length the packet can be cut to: only the cuts at a message
  // boundary read as a whole packet.
  const std::string two = Head() + Packed("One\r") + Packed("Two\r") + Word(0);
  const std::size_t firstEnd = Head().size() + Packed("One\r").size();
  // The bound is inclusive, so the uncut packet is tried as well, and n = 0 makes an empty file,
  // which must fail.
  for (std::size_t n = 0; n <= two.size(); ++n) {
    WriteFile("p.pkt", two.substr(0, n));
    // With 58 bytes of header and two messages of 54, the good lengths are 58, 112, 166 and 168.
    // The length 167 leaves half an end word and must be reported.
    bool whole = n == 58 || n == firstEnd || n == two.size() - 2 || n == two.size();
    EXPECT_EQ(whole ? 0 : 1, Pkt({"check", "p.pkt"}).code) << "cut to " << n;
  }

  ToolRun missing = Pkt({"check", "nothere.pkt"});
  EXPECT_EQ(1, missing.code);
  EXPECT_EQ("varno-pkt: nothere.pkt: File not found\n", missing.err);
}

TEST_F(PacketToolTest, ShowListsTheFieldsAndHidesThePasswordUnlessAsked) {
  // A netmail whose kludges complete the address: the header fields give 250/10, and the point 3
  // in 2:250/10.3 can only come from the TOPT line.
  PackedFields net;
  net.attribute = 0x0101;
  net.to = "Joe Point";
  net.subject = "Netmail";
  net.origNet = 250;
  net.destNet = 250;
  net.origNode = 20;
  net.destNode = 10;
  net.text = "\x01INTL 2:250/10 2:250/20\r\x01TOPT 3\rHi there\r";
  PackedFields echo;
  echo.text = EchoText();
  WriteFile("p.pkt", Head("SECRET") + Packed(net) + Packed(echo) + Word(0));

  ToolRun shown = Pkt({"show", "p.pkt"});
  EXPECT_EQ(0, shown.code) << shown.err;
  EXPECT_EQ(std::string::npos, shown.out.find("SECRET")) << shown.out;
  // Pieces are looked for one by one, so their order is not checked, but the leading blanks and
  // column widths are part of them. The product code 53 is shown as 0x35.
  for (const char* line : {
           "    0  origNode         20\n",
           "   18  packetType       2\n",
           "   24  productCode      0x35 (varno)\n",
           "   26  password         set, 6 characters (--password shows it)\n",
           "   44  capability       0x0000\n",
           "From 2:250/20.0 to 2:250/10.0\n",
           "Message 1 at offset 58, ",
           "  to         Joe Point, 2:250/10.3\n",
           "  attributes 0x0101 (private, local), cost 0\n",
           "  area       none (netmail)\n",
           "  kludge     ^AINTL 2:250/10 2:250/20\n",
           "  kludge     ^ATOPT 3\n",
           "  area       FIDO.TEST\n",
           "  kludge     ^AMSGID: 2:250/20 12345678\n",
           "  kludge     ^APATH: 250/20\n",
           "  SEEN-BY    1 line\n",
           "\n2 messages\n",
       }) {
    EXPECT_NE(std::string::npos, shown.out.find(line)) << line << "\n" << shown.out;
  }
  ToolRun clear = Pkt({"show", "p.pkt", "--password"});
  EXPECT_NE(std::string::npos, clear.out.find("   26  password         \"SECRET\"\n")) << clear.out;
  // `check` must keep the password to itself too, not just `show` without its option.
  ToolRun check = Pkt({"check", "p.pkt"});
  EXPECT_EQ(std::string::npos, check.out.find("SECRET")) << check.out;
}

TEST_F(PacketToolTest, CheckWithAControlFileMakesTheNodesHeaderChecks) {
  WriteSampleNode(dir, "PASSWORDFILE " + dir + "PASSWORD.LST\r\n");
  WriteFile("PASSWORD.LST", "2:250/20 SECRET\r\n");
  // The node of the control file is 2:250/10, and the direction decides which check applies. A
  // packet from node 20 to 10 is incoming and is held against the password listed for 20; one from
  // 10 to 20 is outgoing and must carry what the list gives that link. Node 21 has no entry, so
  // sending it none is right.
  const struct {
    const char* name;
    std::string head;
    int code;
    std::string line;
  } kCases[] = {
      {"right password", Head("SECRET"), 0, "no fault found"},
      {"password in another case", Head("secret"), 0, "no fault found"},
      {"wrong password", Head("GUESS"), 1,
       "its password is not the one " + dir + "PASSWORD.LST holds for 2:250/20.0 (a run with PS refuses it)"},
      {"no password", Head(""), 1,
       "its password is not the one " + dir + "PASSWORD.LST holds for 2:250/20.0 (a run with PS refuses it)"},
      {"for another node", Head("SECRET", 99), 1,
       "addressed to 2:250/99.0, none of the addresses of VARNO.CTL (a run with PS refuses it)"},
      // Packets the node sends: the password its file gives the link.
      {"sent with the link's password", Head("SECRET", 20, 10), 0, "no fault found"},
      {"sent with another password", Head("OTHER", 20, 10), 1,
       "its password is not the one " + dir + "PASSWORD.LST gives for 2:250/20.0 (that link would refuse it)"},
      {"sent without a password", Head("", 21, 10), 0, "no fault found"},
  };
  for (const auto& c : kCases) {
    WriteFile("p.pkt", c.head + Packed(EchoText()) + Word(0));
    ToolRun run = Pkt({"check", "p.pkt", "--control", "VARNO.CTL"});
    EXPECT_EQ(c.code, run.code) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("p.pkt: " + c.line + "\n")) << c.name << "\n" << run.out;
    // Even a report about a wrong password names only the list file and the address, not the
    // password expected.
    EXPECT_EQ(std::string::npos, run.out.find("SECRET")) << c.name;
    // Without the node, only the reader's checks.
    EXPECT_EQ(0, Pkt({"check", "p.pkt"}).code) << c.name;
  }
  // An unreadable control file counts as a failed check (1), not as a usage error (2), and the
  // system's own reason follows on an indented line.
  ToolRun noNode = Pkt({"check", "p.pkt", "--control", "NONE.CTL"});
  EXPECT_EQ(1, noNode.code);
  EXPECT_EQ("varno-pkt: NONE.CTL: Unable to open NONE.CTL!\n  " + dir + "NONE.CTL: No such file or directory\n",
            noNode.err);
}

}  // namespace
