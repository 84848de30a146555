// varno-base on small nodes: init, post, list, show and check, with varno's
// own scans and the independent tools/list-base as the readers.
#include "basetool/BaseTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "basetool/BaseCheck.h"
#include "basetool/BasePost.h"
#include "export/LocalBase.h"
#include "foundation/Bits.h"
#include "foundation/LittleEndian.h"
#include "support/FaultFileSystems.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"
#include "run/RunLock.h"
#include "run/UnitManifest.h"
#include "support/SampleNode.h"

namespace {

namespace fs = std::filesystem;

// The base-full case uses this for 32767, stored as FF 7F. Two zero bytes before it put it where
// MSGINFO.BBS holds the highest message number, and 402 after it fill the 406-byte record.
std::string Word16(std::int16_t v) {
  std::uint8_t bytes[2];
  PutInt16Le(bytes, v);
  return std::string(reinterpret_cast<const char*>(bytes), 2);
}

// The code starts at -1, which no test expects, so a result that was not filled in cannot pass for
// success.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

class BaseToolTest : public RunFixture {
 protected:
  // Runs the tool inside the test process with the fixture's clock, console and user break. A file
  // system given in through takes the place of the fixture's own; the kill test uses this to stop
  // a post midway, and the exception it throws then leaves this method without a ToolRun.
  ToolRun Base(const std::vector<std::string>& arguments, const std::string& input = "",
               FileSystem* through = nullptr) {
    std::ostringstream out, err;
    Platform platform{through != nullptr ? *through : static_cast<FileSystem&>(files), clock, console, userBreak};
    ToolRun run;
    run.code = RunBaseTool(platform, arguments, out, err, [&] { return input; });
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Every file under the test directory with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    // This local hides the fixture's file system of the same name. Keys are full paths, while Read
    // takes a path relative to the test directory, hence the substr. Only regular files are
    // recorded, so a new empty directory does not show up in a comparison.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files[e.path().string()] = Read(e.path().string().substr(dir.size()));
    }
    return files;
  }

  // Arguments for an echomail post from fixed names. Whatever is in more goes behind the subject,
  // so a case can add --net, --origin or --control without spelling out the rest.
  static std::vector<std::string> Post(const std::string& board, const std::string& subject,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"post", "--board", board, "--from", "Jane Sysop", "--to", "All", "--subject",
                                  subject};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // Calls the checker directly instead of reading the output of the check command, so a test can
  // look at the damage list and the message count separately. The base is given relative to the
  // test directory.
  BaseFindings Findings(const std::string& base) {
    BaseSnapshot snapshot;
    ReadBaseSnapshot(files, dir + base, snapshot);
    return CheckBase(snapshot);
  }

  // An empty list gives an empty string, so comparing with "" both proves that there is no damage
  // and prints the damage lines when there is some.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
  }
};

TEST_F(BaseToolTest, HelpVersionAndUsageErrorsTouchNothing) {
  WriteSampleNode(dir);
  const std::map<std::string, std::string> before = Snapshot();
  // The cases cover options before and after the command, a wrong number of arguments, values out
  // of range and a required option left out.
  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* out;  // start of standard output
    const char* err;  // the whole of standard error
  } kCases[] = {
      {{"--help"}, 0, "Usage: varno-base COMMAND", ""},
      {{"post", "-h"}, 0, "Usage: varno-base COMMAND", ""},
      {{"--version"}, 0, "varno-base 1.16\n", ""},
      {{"-x"}, 2, "", "varno-base: unknown option -x (varno-base --help shows the usage)\n"},
      {{"list", "bbs", "--bord", "2"}, 2, "", "varno-base: unknown option --bord (varno-base --help shows the usage)\n"},
      {{"init", "fresh", "-q"}, 2, "", "varno-base: unknown option -q (varno-base --help shows the usage)\n"},
      {{"post", "--board", "2", "--from", "A", "--to", "B", "--subject", "S", "--colour", "red"},
       2, "", "varno-base: unknown option --colour (varno-base --help shows the usage)\n"},
      {{}, 2, "", "varno-base: no command given (varno-base --help shows the usage)\n"},
      {{"frob", "bbs"}, 2, "", "varno-base: unknown command frob (varno-base --help shows the usage)\n"},
      {{"show", "bbs"}, 2, "", "varno-base: show takes 2 arguments (varno-base --help shows the usage)\n"},
      {{"show", "bbs", "x1"}, 2, "", "varno-base: message number x1 is no number (varno-base --help shows the usage)\n"},
      {{"list", "bbs", "--board", "201"}, 2, "", "varno-base: board 201 is not 1 to 200 (varno-base --help shows the usage)\n"},
      {{"post", "--board", "2", "--from", "A", "--to", "B"},
       2, "", "varno-base: post needs --subject (varno-base --help shows the usage)\n"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    ToolRun run = Base(c.arguments);
    EXPECT_EQ(c.code, run.code) << line;
    // Position 0 means that the output starts with the expected text. An empty expectation matches
    // any output at position 0, so the failing cases need the separate check below to show that
    // nothing was printed.
    EXPECT_EQ(0u, run.out.find(c.out)) << line << "\n" << run.out;
    if (c.code != 0) {
      EXPECT_EQ("", run.out) << line;
    }
    EXPECT_EQ(c.err, run.err) << line;
  }
  EXPECT_EQ(before, Snapshot());

  // The program itself: usage on standard output, a usage error on none.
  ProcessResult help = RunProgram(VARNO_BASE_BINARY, {"--help"}, dir);
  EXPECT_EQ(0, help.exitCode);
  EXPECT_EQ(0u, help.output.find("Usage: varno-base")) << help.output;
  ProcessResult bad = RunProgram(VARNO_BASE_BINARY, {"--bogus"}, dir);
  EXPECT_EQ(2, bad.exitCode);
  EXPECT_EQ("", bad.output);
  EXPECT_EQ(before, Snapshot());
}

TEST_F(BaseToolTest, InitMakesAnEmptyBaseThatChecksClean) {
  ToolRun init = Base({"init", "fresh"});
  ASSERT_EQ(0, init.code) << init.err;
  EXPECT_EQ("Empty message base made in fresh/\n", init.out);
  // The 406 bytes are three 16-bit numbers (low, high, total) and a 16-bit count for each of 200
  // boards: 6 + 400. All are zero in a base without messages.
  EXPECT_EQ(std::string(406, '\0'), ReadFile("fresh/MSGINFO.BBS"));
  for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"}) {
    EXPECT_TRUE(FileThere(std::string("fresh/") + name)) << name;
    EXPECT_EQ("", ReadFile(std::string("fresh/") + name)) << name;
  }
  ToolRun check = Base({"check", "fresh"});
  EXPECT_EQ(0, check.code) << check.out;
  // The directory was given without a slash, and the tool adds it before it builds file names and
  // messages.
  EXPECT_EQ("fresh/: no damage found, 0 messages\n", check.out);
}

TEST_F(BaseToolTest, InitRefusesABaseThatHasAnyOfItsFiles) {
  // One file at a time, to show that a single leftover of any of the names is enough for a
  // refusal. The directory name contains the file name, so the rounds do not meet each other's
  // files.
  for (const char* name : kBaseFileNames) {
    std::string base = std::string("old-") + name + "/";
    WriteFile(base + name, "kept");
    const std::map<std::string, std::string> before = Snapshot();
    ToolRun init = Base({"init", base});
    EXPECT_EQ(1, init.code) << name;
    EXPECT_EQ("varno-base: " + base + name + " exists; init makes only a new base and leaves this one as it is\n",
              init.err);
    EXPECT_EQ(before, Snapshot()) << name;
  }
}

// Three posts cover the variants: echomail with the node's origin line, netmail to a point, and
// echomail with an origin of its own. Their results are then read back as raw files, through list
// and show, and through the separate lister.
TEST_F(BaseToolTest, PostedMessagesListShowAndReadByTheIndependentLister) {
  WriteSampleNode(dir);
  ToolRun echo = Base(Post("2", "First post"), "Hello there.\nSecond line.\n");
  ASSERT_EQ(0, echo.code) << echo.err;
  EXPECT_EQ("Message 1 posted on board 2, waiting for export\n", echo.out);
  ToolRun net = Base({"post", "--board", "1", "--from", "Jane Sysop", "--to", "Joe Point", "--subject", "To a point",
                      "--net", "2:250/20.3"},
                     "A netmail.\r\n");
  ASSERT_EQ(0, net.code) << net.err;
  EXPECT_EQ("Message 2 posted on board 1 (netmail to 2:250/20.3), waiting for export\n", net.out);
  ToolRun own = Base(Post("3", "Own origin", {"--origin", "My own origin"}), "Local.");
  ASSERT_EQ(0, own.code) << own.err;

  // The export indexes hold record numbers, which count from 0, while message numbers count from
  // 1. Messages 1 and 3 are the echomail, so records 0 and 2; the netmail is message 2, record 1.
  EXPECT_EQ(IndexFile({0, 2}), ReadFile("bbs/ECHOMAIL.BBS"));
  EXPECT_EQ(IndexFile({1}), ReadFile("bbs/NETMAIL.BBS"));
  // The post gives the run lock back when it ends; a lock file left here would be in the way of
  // the next run.
  EXPECT_FALSE(FileThere("quarn/varno.lck"));
  std::string headers = ReadFile("bbs/MSGHDR.BBS");
  // The kMsgAttr constants are bit numbers, not masks, so they are shifted before they are
  // combined. Comparing the whole byte also shows that no other attribute is set.
  EXPECT_EQ((1u << kMsgAttrEchomailWaiting) | (1u << kMsgAttrLocal), HeaderOf(headers, 0).msgAttr);
  HudsonHeader h = HeaderOf(headers, 1);
  EXPECT_EQ((1u << kMsgAttrNetmailWaiting) | (1u << kMsgAttrNetmail) | (1u << kMsgAttrPrivate) |
                (1u << kMsgAttrLocal),
            h.msgAttr);
  // The header carries zone, net and node of 2:250/20.3. The point is looked for further down, in
  // the TOPT line of the text.
  EXPECT_EQ(2, h.destZone);
  EXPECT_EQ(250, h.destNet);
  EXPECT_EQ(20, h.destNode);

  // The tool takes the time from the fixture's clock, so the date can be written out here.
  const std::string kDate = "03-05-07 14:02";
  ToolRun list = Base({"list", "bbs"});
  EXPECT_EQ(0, list.code);
  // Low is 0 although the first message has number 1; high and total follow the three posts.
  EXPECT_NE(std::string::npos, list.out.find("MSGINFO low 0 high 3 total 3\n")) << list.out;
  // The columns are board, message number and a letter for the kind, E for echomail and N for
  // netmail, so board 2 stands before message 1 here.
  EXPECT_NE(std::string::npos, list.out.find("    2      1 E Jane Sysop | All | First post | " + kDate)) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("    1      2 N Jane Sysop | Joe Point | To a point | " + kDate))
      << list.out;
  ToolRun board = Base({"list", "bbs", "--board", "3"});
  EXPECT_EQ(std::string::npos, board.out.find("First post")) << board.out;
  EXPECT_NE(std::string::npos, board.out.find("Own origin")) << board.out;

  ToolRun first = Base({"show", "bbs", "1"});
  EXPECT_EQ(0, first.code);
  EXPECT_NE(std::string::npos, first.out.find("Subject:    First post\nDate:       " + kDate)) << first.out;
  EXPECT_NE(std::string::npos, first.out.find("^AMSGID: 2:250/10 ")) << first.out;
  // The tear line and the origin line come from the tool, not from the input. Without --origin the
  // text is the sample node's own, and the address is written with its point, here .0.
  EXPECT_NE(std::string::npos,
            first.out.find("Hello there.\nSecond line.\n--- varno-base\n"
                           " * Origin: Origin line of the sample node (2:250/10.0)\n"))
      << first.out;
  ToolRun second = Base({"show", "bbs", "2"});
  // The point is missing from the address because it is kept in the text as a kludge line, which
  // show prints with ^A for the control character. Netmail gets no origin line.
  EXPECT_NE(std::string::npos, second.out.find("To:         Joe Point (2:250/20)")) << second.out;
  EXPECT_NE(std::string::npos, second.out.find("\n^ATOPT 3\n")) << second.out;
  EXPECT_EQ(std::string::npos, second.out.find("Origin")) << second.out;
  ToolRun third = Base({"show", "bbs", "3"});
  // The input "Local." had no line end, yet the tear line must start on a line of its own.
  EXPECT_NE(std::string::npos, third.out.find("Local.\n--- varno-base\n * Origin: My own origin (2:250/10.0)\n"))
      << third.out;
  ToolRun missing = Base({"show", "bbs", "9"});
  EXPECT_EQ(1, missing.code);
  EXPECT_EQ("varno-base: no message 9 in bbs/\n", missing.err);

  ProcessResult lister = RunProgram(std::string(VARNO_SOURCE_DIR) + "/tools/list-base", {dir + "bbs"}, dir);
  EXPECT_EQ(0, lister.exitCode);
  EXPECT_NE(std::string::npos, lister.output.find("MSGINFO low 0 high 3 total 3 boards 1:1 2:1 3:1")) << lister.output;
  EXPECT_NE(std::string::npos, lister.output.find("  2     1 Jane Sysop | All | First post | " + kDate + " | "))
      << lister.output;
  EXPECT_NE(std::string::npos, lister.output.find("  3     3 Jane Sysop | All | Own origin | " + kDate + " | "))
      << lister.output;

  ToolRun check = Base({"check", "bbs"});
  EXPECT_EQ(0, check.code) << check.out;
  EXPECT_EQ("bbs/: no damage found, 3 messages\n", check.out);
}

// The scans as a sysop runs them after a post: EE EP for echomail, NE NP for
// netmail, each a run of its own.
TEST_F(BaseToolTest, ThePostedMessagesLeaveWithVarnosScans) {
  WriteSampleNode(dir);
  ASSERT_EQ(0, Base(Post("2", "Posted echo"), "Out into the echo.\n").code);
  ASSERT_EQ(0, Base({"post", "--board", "1", "--from", "Jane Sysop", "--to", "Joe Uplink", "--subject",
                     "Posted netmail", "--net", "2:250/20"},
                    "Out to the uplink.\n")
                   .code);

  ProcessResult echoRun = RunProgram(VARNO_BINARY, {"EE", "EP"}, dir);
  EXPECT_TRUE(echoRun.exitCode >= 0 && echoRun.exitCode < 8) << echoRun.exitCode << echoRun.output;
  // The echomail scan clears the waiting bit of record 0 and must leave the netmail in record 1
  // waiting for its own run.
  EXPECT_FALSE(TestByteBit(HeaderOf(ReadFile("bbs/MSGHDR.BBS"), 0).msgAttr, kMsgAttrEchomailWaiting));
  EXPECT_TRUE(TestByteBit(HeaderOf(ReadFile("bbs/MSGHDR.BBS"), 1).msgAttr, kMsgAttrNetmailWaiting));
  ProcessResult netRun = RunProgram(VARNO_BINARY, {"NE", "NP"}, dir);
  EXPECT_TRUE(netRun.exitCode >= 0 && netRun.exitCode < 8) << netRun.exitCode << netRun.output;
  HudsonHeader net = HeaderOf(ReadFile("bbs/MSGHDR.BBS"), 1);
  EXPECT_FALSE(TestByteBit(net.msgAttr, kMsgAttrNetmailWaiting));
  // Netmail is marked as sent besides losing its waiting bit.
  EXPECT_TRUE(TestByteBit(net.netAttr, kNetAttrSent));
  // With both messages exported nothing is waiting, and the two export indexes are gone, not just
  // empty.
  EXPECT_FALSE(FileThere("bbs/ECHOMAIL.BBS"));
  EXPECT_FALSE(FileThere("bbs/NETMAIL.BBS"));

  // What the packets for the two links hold, as varno-pkt reads them.
  std::map<int, std::string> shown;
  for (const auto& e : fs::recursive_directory_iterator(dir + "out")) {
    if (!e.is_regular_file()) continue;
    std::string bytes = Read(e.path().string().substr(dir.size()));
    // Skips files too short to look at as packets; it also keeps the read of bytes 2 and 3 below
    // inside the data.
    if (bytes.size() < 60) continue;
    // The destination node is the 16-bit number at offset 2 of the packet header, low byte first.
    int node = GetInt16Le(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2);
    ProcessResult check = RunProgram(VARNO_PKT_BINARY, {"check", e.path().string()}, dir);
    EXPECT_EQ(0, check.exitCode) << check.output;
    shown[node] += RunProgram(VARNO_PKT_BINARY, {"show", e.path().string()}, dir).output;
  }
  // Has to come before the lookups by node: operator[] on the map would add an empty entry for a
  // missing link and so change the size.
  ASSERT_EQ(2u, shown.size());
  // The echomail goes to both links of the area, nodes 20 and 21. The netmail was addressed to
  // 2:250/20 and must be in that link's packets only.
  for (int node : {20, 21}) {
    EXPECT_NE(std::string::npos, shown[node].find("subject    Posted echo\n  area       FIDO.TEST\n"))
        << node << shown[node];
  }
  EXPECT_NE(std::string::npos, shown[20].find("subject    Posted netmail\n  area       none (netmail)\n"))
      << shown[20];
  EXPECT_EQ(std::string::npos, shown[21].find("Posted netmail")) << shown[21];

  ToolRun check = Base({"check", "bbs"});
  EXPECT_EQ(0, check.code) << check.out;
}

// A point's netmail: the export writes the FMPT line, once; the point it is
// to travels on the stored TOPT line.
TEST_F(BaseToolTest, NetmailOfAPointCarriesOneFmptAndItsTopt) {
  WriteSampleNode(dir);
  std::string control = SampleControlFile(dir);
  // Makes the sample node point 5 of its address. The 15 is the length of the old line with its CR
  // LF (13 + 2). If the sample control file no longer held that line, find would return npos and
  // replace would throw, so the test cannot go on with an unchanged address.
  control.replace(control.find("NODE 2:250/10\r\n"), 15, "NODE 2:250/10.5\r\n");
  WriteFile("VARNO.CTL", control);
  ASSERT_EQ(0, Base({"post", "--board", "1", "--from", "Jane Sysop", "--to", "Joe", "--subject", "From a point",
                     "--net", "2:250/20.3"},
                    "Hello.\n")
                   .code);
  ProcessResult run = RunProgram(VARNO_BINARY, {"NE", "NP"}, dir);
  EXPECT_TRUE(run.exitCode >= 0 && run.exitCode < 8) << run.exitCode << run.output;
  std::string shown;
  for (const auto& e : fs::recursive_directory_iterator(dir + "out")) {
    if (e.is_regular_file()) shown += RunProgram(VARNO_PKT_BINARY, {"show", e.path().string()}, dir).output;
  }
  EXPECT_NE(std::string::npos, shown.find("  from       Jane Sysop, 2:250/10.5\n  to         Joe, 2:250/20.3\n"))
      << shown;
  std::size_t fmpt = shown.find("^AFMPT 5");
  // Must stop the test on a miss: npos + 1 wraps to 0, and the search for a second FMPT line would
  // start again at the beginning.
  ASSERT_NE(std::string::npos, fmpt) << shown;
  EXPECT_EQ(std::string::npos, shown.find("^AFMPT", fmpt + 1)) << shown;
  EXPECT_NE(std::string::npos, shown.find("  kludge     ^ATOPT 3\n")) << shown;
}

TEST_F(BaseToolTest, PostRefusesAndLeavesTheNodeAsItWas) {
  // One character more than the 35 a name may have. The subject case is built the same way, with
  // 72 against 71.
  const std::string kLong(36, 'n');
  // A manifest with an open group stands for a run that stopped before it finished its units. The
  // post has to refuse until varno has run, because the base may be half changed.
  UnitManifest open;
  open.open = true;
  open.sequence = 7;
  std::vector<std::uint8_t> openBytes = EncodeManifest(open);
  // Each case may plant one file that makes the post refuse. The lock case expects a code of its
  // own, kRunLockBusyCode, and its file names process 1, which the message repeats. For the origin
  // case, 55 characters make a line of 79: 11 for " * Origin: ", 55 for the text and 13 for "
  // (2:250/10.0)".
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string file;  // written before the post
    std::string content;
    int code;
    std::string err;
  } kCases[] = {
      {"board without area", Post("7", "S"), "", "", 1, "no area of AREAS.BBS has board 7"},
      {"board 0", Post("0", "S"), "", "", 1, "board 0 is not a board of the message base (1 to 200)"},
      {"board 201", Post("201", "S"), "", "", 1, "board 201 is not a board of the message base (1 to 200)"},
      {"netmail off its board", Post("2", "S", {"--net", "2:250/20"}), "", "", 1,
       "board 2 is not the netmail board (NETMAILBOARD 1)"},
      {"no address", Post("1", "S", {"--net", "uplink"}), "", "", 1, "--net uplink is no address (zone:net/node.point)"},
      {"long from", {"post", "--board", "2", "--from", kLong, "--to", "All", "--subject", "S"}, "", "", 1,
       "--from has 36 characters, more than 35"},
      {"long subject", Post("2", std::string(72, 's')), "", "", 1, "--subject has 72 characters, more than 71"},
      {"empty to", {"post", "--board", "2", "--from", "A", "--to", "", "--subject", "S"}, "", "", 1, "--to is empty"},
      {"long origin", Post("2", "S", {"--origin", std::string(60, 'o')}), "", "", 1,
       "--origin has 60 characters; the origin line holds 55 beside the address"},
      {"missing control file", Post("2", "S", {"--control", "NOTHERE.CTL"}), "", "", 1, "Unable to open NOTHERE.CTL!\n  " + dir + "NOTHERE.CTL: No such file or directory"},
      {"interrupted run", Post("2", "S"), "quarn/Varno.CRF", std::string(262, '\0'), 1,
       "an interrupted varno run is not recovered yet (" + dir + "quarn/Varno.CRF exists); run varno first, then post"},
      {"open group of units", Post("2", "S"), std::string("quarn/") + kManifestSlotNames[1],
       std::string(openBytes.begin(), openBytes.end()), 1,
       "an interrupted varno run is not recovered yet (" + dir + "quarn/" + kManifestSlotNames[1] +
           " holds an open group); run varno first, then post"},
      {"run lock held", Post("2", "S"), "quarn/varno.lck", "1\n", kRunLockBusyCode,
       "another run (process 1) holds " + dir + "quarn/varno.lck"},
      {"base full", Post("2", "S"), "bbs/MSGINFO.BBS", std::string(2, '\0') + Word16(32767) + std::string(402, '\0'), 1,
       "the message base is full: message number 32767 is taken"},
  };
  for (const auto& c : kCases) {
    // The planted files all lie in these two directories. Removing both keeps one case's lock or
    // manifest from being the reason why the next case is refused.
    fs::remove_all(dir + "bbs");
    fs::remove_all(dir + "quarn");
    WriteSampleNode(dir);
    if (!c.file.empty()) WriteFile(c.file, c.content);
    // Taken after the planted file is written, so that file is part of what must stay: a refused
    // post may not remove another run's lock or the trace of an interrupted run, nor leave a lock
    // of its own.
    const std::map<std::string, std::string> before = Snapshot();
    ToolRun run = Base(c.arguments, "Text.\n");
    EXPECT_EQ(c.code, run.code) << c.name;
    EXPECT_EQ("varno-base: " + c.err + "\n", run.err) << c.name;
    EXPECT_EQ(before, Snapshot()) << c.name;
  }
}

// The counterpart of the open-group case above: a manifest file alone does not block a post, only
// one that holds an open group. This one sits in slot 0 and the open one in slot 1, so the two
// tests use both slots.
TEST_F(BaseToolTest, AnIdleManifestLetsThePostThrough) {
  WriteSampleNode(dir);
  UnitManifest idle;
  idle.sequence = 3;
  std::vector<std::uint8_t> bytes = EncodeManifest(idle);
  WriteFile(std::string("quarn/") + kManifestSlotNames[0], std::string(bytes.begin(), bytes.end()));
  ToolRun post = Base(Post("2", "After a clean run"), "Text.\n");
  EXPECT_EQ(0, post.code) << post.err;
}

TEST_F(BaseToolTest, CheckListsDamageAndChangesNothing) {
  const std::string kBase = "bbs/";
  // Builds a whole base of three messages on boards 2, 3 and 2. The 300 characters of the third
  // need two 256-byte text blocks, so MSGTXT.BBS has four: 0, 1, and 2 to 3. The expected lines
  // below depend on these numbers.
  auto lay = [&] {
    fs::remove_all(dir + kBase);
    fs::create_directories(dir + kBase);
    WriteLocalBase(dir + kBase, {LocalEcho(2, "One", "First.\r"), LocalEcho(3, "Two", "Second.\r"),
                                 LocalEcho(2, "Three", std::string(300, 't'))});
    WriteFile(kBase + "USERS.BBS", "");
  };
  // Overwrites one byte and keeps the file's length. The offset must lie inside the file, as the
  // index is not checked.
  auto setByte = [&](const char* file, std::size_t at, char value) {
    std::string bytes = ReadFile(kBase + file);
    bytes[at] = value;
    WriteFile(kBase + file, bytes);
  };
  // Offsets are record number times record size plus the field's place, counted from 0. MSGIDX.BBS
  // has 3 bytes a record, the number and then the board, so 3 + 2 is the board of record 1.
  // MSGHDR.BBS has 187 and MSGTOIDX.BBS 36, where a length byte comes before the name: 36 + 1 is
  // the first letter, and "All" becomes "Xll".
  const struct {
    const char* name;
    // Does the harm on a freshly laid base. The repeated number is written to the index and the
    // header alike, so that the two agree and the order of the numbers is what is wrong.
    std::function<void()> damage;
    // The finding without the base path in front. In the board-count case the offset 6 + 2 * 2
    // skips the three leading numbers and the counts of boards 1 and 2, which is why the line
    // names board 3.
    const char* line;
  } kCases[] = {
      {"header cut", [&] { WriteFile(kBase + "MSGHDR.BBS", ReadFile(kBase + "MSGHDR.BBS").substr(0, 3 * 187 - 10)); },
       "MSGHDR.BBS: 551 bytes, not a whole number of 187-byte records"},
      {"text missing", [&] { fs::remove(dir + kBase + "MSGTXT.BBS"); }, "MSGTXT.BBS: missing"},
      {"users missing", [&] { fs::remove(dir + kBase + "USERS.BBS"); }, "USERS.BBS: missing"},
      {"info short", [&] { WriteFile(kBase + "MSGINFO.BBS", std::string(100, '\0')); },
       "MSGINFO.BBS: 100 bytes, shorter than its 406-byte record"},
      {"board 0", [&] { setByte("MSGIDX.BBS", 3 + 2, 0); }, "MSGIDX.BBS record 1 (message 2): board 0, not 1 to 200"},
      {"boards differ", [&] { setByte("MSGIDX.BBS", 3 + 2, 5); }, "MSGIDX.BBS record 1 (message 2): board 5, its header says 3"},
      {"number repeated", [&] { setByte("MSGIDX.BBS", 6, 2); setByte("MSGHDR.BBS", 2 * 187, 2); },
       "MSGIDX.BBS record 2 (message 2): number not above the 2 before it"},
      {"numbers differ", [&] { setByte("MSGHDR.BBS", 187, 9); }, "MSGIDX.BBS record 1 (message 2): its header says message 9"},
      {"total wrong", [&] { setByte("MSGINFO.BBS", 4, 5); }, "MSGINFO.BBS: counts 5 messages, the index holds 3"},
      {"board count wrong", [&] { setByte("MSGINFO.BBS", 6 + 2 * 2, 0); },
       "MSGINFO.BBS: counts 0 messages on board 3, the index holds 1"},
      {"to-index differs", [&] { setByte("MSGTOIDX.BBS", 36 + 1, 'X'); },
       "MSGTOIDX.BBS record 1 (message 2): \"Xll\", its header is to \"All\""},
      {"subject too long", [&] { setByte("MSGHDR.BBS", 187 + 114, 90); },
       "MSGHDR.BBS record 1 (message 2): subject length 90 over its 72 characters"},
      {"text outside", [&] { setByte("MSGHDR.BBS", 2 * 187 + 8, 40); },
       "MSGHDR.BBS record 2 (message 3): text blocks 40 to 41 outside MSGTXT.BBS with 4 blocks"},
      {"block lost", [&] { setByte("MSGTXT.BBS", 3 * 256, 0); }, "MSGHDR.BBS record 2 (message 3): text block 3 is empty"},
      {"records missing", [&] { WriteFile(kBase + "MSGTOIDX.BBS", ReadFile(kBase + "MSGTOIDX.BBS").substr(0, 72)); },
       "MSGIDX.BBS holds 3 records, MSGTOIDX.BBS 2 and MSGHDR.BBS 3: the messages MSGINFO.BBS counts lack records"},
  };
  for (const auto& c : kCases) {
    lay();
    c.damage();
    const std::map<std::string, std::string> before = Snapshot();
    ToolRun check = Base({"check", kBase});
    EXPECT_EQ(1, check.code) << c.name << "\n" << check.out;
    // Looks for the one expected line and not for the whole output, because one change can lead to
    // further findings, as a missing file would.
    EXPECT_NE(std::string::npos, check.out.find(kBase + c.line + "\n")) << c.name << "\n" << check.out;
    EXPECT_NE(std::string::npos, check.out.find(" problem")) << c.name;
    EXPECT_EQ(before, Snapshot()) << c.name;
  }

  // Harmless states are notes: the exit code stays 0.
  lay();
  ToolRun clean = Base({"check", kBase});
  EXPECT_EQ(0, clean.code) << clean.out;
  EXPECT_EQ(kBase + ": no damage found, 3 messages\n", clean.out);
  // Entry 0 names a message that is there, entry 7 a record that the base of three does not have,
  // and the single "x" is half of a two-byte entry. That gives one entry without a waiting message
  // and one note on the odd end.
  WriteFile(kBase + "ECHOMAIL.BBS", IndexFile({0, 7}) + "x");
  // A fourth index record, message 4 on board 2, while MSGINFO.BBS still counts three. Records
  // beyond the count are only noted; too few records are damage. The length 3 is needed because
  // the bytes contain a zero, which would end the string early.
  WriteFile(kBase + "MSGIDX.BBS", ReadFile(kBase + "MSGIDX.BBS") + std::string("\x04\x00\x02", 3));
  ToolRun notes = Base({"check", kBase});
  EXPECT_EQ(0, notes.code) << notes.out;
  EXPECT_NE(std::string::npos, notes.out.find("1 records behind the last message MSGINFO.BBS counts")) << notes.out;
  EXPECT_NE(std::string::npos, notes.out.find("ECHOMAIL.BBS: ends in half an entry")) << notes.out;
  EXPECT_NE(std::string::npos, notes.out.find("ECHOMAIL.BBS: 1 entries name no waiting message")) << notes.out;
}

// A post killed at any change leaves no message that is not whole, and the
// next post (through varno's own repair) puts the base right.
TEST_F(BaseToolTest, APostKilledAnywhereLeavesNothingTorn) {
  const std::string kText = "Killed or not.\n";
  bool killed = true;
  int kept = 0, lost = 0;
  // Moves the kill one change further in each round. The loop ends after the first round in which
  // the post gets through, so every change the post makes has been a place to die.
  for (int killAt = 1; killed; ++killAt) {
    std::string root = MakeDir("kill" + std::to_string(killAt));
    // The area file's default name is taken in the current directory.
    WriteSampleNode(root, "FA" + root + "AREAS.BBS\r\n");
    std::string control = root + "VARNO.CTL";
    // Gives the base a message that the killed post must not harm, and uses the normal file system
    // so that only the next post can die.
    ASSERT_EQ(0, Base(Post("2", "Before", {"--control", control}), "First.\n").code) << killAt;
    // Lets changes through to the real files until the one numbered killAt, where it throws
    // ProcessKilled. What was written before stays on disk, as after a real kill.
    KillingFileSystem dying(files, killAt);
    try {
      Base(Post("2", "Killed", {"--control", control}), kText, &dying);
    } catch (const ProcessKilled&) {
    }
    killed = dying.killed();
    // Findings puts the test directory in front again, so it is cut off here.
    std::string base = root.substr(dir.size()) + "bbs";
    // Looked at before anything has had a chance to repair the base: even then a reader must find
    // no damage. Notes are allowed at this point.
    EXPECT_EQ("", Lines(Findings(base).damage)) << "killed at change " << killAt;

    ToolRun after = Base(Post("2", "After", {"--control", control}), "Last.\n");
    // Whatever the killed post left behind must not make the next one refuse.
    ASSERT_EQ(0, after.code) << killAt << after.err;
    BaseFindings found = Findings(base);
    EXPECT_EQ("", Lines(found.damage)) << "killed at change " << killAt;
    // Every message there is whole and named by the export index the scan walks.
    BaseSnapshot snapshot;
    ReadBaseSnapshot(files, dir + base, snapshot);
    std::string subjects;
    for (std::int32_t r = 0; r < found.messages; ++r) {
      HudsonHeader h = HeaderAt(snapshot, static_cast<std::size_t>(r));
      subjects += std::string(h.subject.view()) + " ";
      if (h.subject.view() == "Killed") {
        // The stored text uses CR where the input had LF. Finding the tear line straight after the
        // text shows that the message was not cut short.
        EXPECT_NE(std::string::npos, MessageTextOf(snapshot, h).find("Killed or not.\r--- varno-base\r")) << killAt;
      }
      bool listed = false;
      // Entries are two bytes each, and the condition i + 2 <= size leaves out an odd last byte.
      // No scan has run, so all messages here are still waiting and must be in the index; one that
      // is missing would stay in the base and never be exported.
      for (std::size_t i = 0; i + 2 <= snapshot.echoExport.bytes.size(); i += 2) {
        listed = listed || GetInt16Le(snapshot.echoExport.bytes.data() + i) == r;
      }
      EXPECT_TRUE(listed) << "record " << r << " killed at change " << killAt;
    }
    // The killed message is either there in its place between the others or absent altogether; no
    // third outcome is accepted.
    EXPECT_TRUE(subjects == "Before After " || subjects == "Before Killed After ") << subjects << killAt;
    ++(subjects == "Before After " ? lost : kept);
    if (!killed) {
      // The last round had no kill, so there the message must have been kept.
      EXPECT_EQ("Before Killed After ", subjects);
    }
    // Stops the test if the post never gets through, which would otherwise keep the loop going.
    ASSERT_LT(killAt, 50);
  }
  // Kills before the index record lose the message, later ones keep it.
  EXPECT_GT(lost, 3);
  // The final round without a kill counts as kept too, so more than 3 means that at least three
  // kills came after the message was already safe in the base.
  EXPECT_GT(kept, 3);
}

}  // namespace
