#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varno/ConfigCheck.h"
#include "varno/RunSequence.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

// The sample control file has ten lines: extra lines start at line 11.
class ConfigCheckTest : public RunFixture {
 protected:
  // The screen is cleared first, so Screen() afterwards holds the output of this call alone. The
  // parameters replace those of the call before, which matters where one test calls this in a loop
  // on the same ctx.
  int Check(std::vector<std::string> parameters = {}) {
    console.Clear();
    ctx.run.parameters = std::move(parameters);
    return CheckVarno(ctx);
  }
  // The appended newline ties the text to the end of a line, so a message with more words after it
  // does not match. The start is not tied: the text may also be the tail of a longer line.
  bool Shows(const std::string& line) const { return Screen().find(line + "\n") != std::string::npos; }
  std::string Ctl(int line) const { return dir + "VARNO.CTL:" + std::to_string(line) + ": "; }
  // Ends in a colon and a blank; the "tag on two lines" case cuts these two characters off to name
  // a place in mid-sentence.
  std::string Areas(int line) const { return dir + "AREAS.BBS:" + std::to_string(line) + ": "; }
};

TEST_F(ConfigCheckTest, CleanNodeHasNoFindings) {
  WriteSampleNode(dir);
  EXPECT_EQ(0, Check({"PI", "EI", "NI"}));
  // Compares the whole screen, so a single finding of whatever severity would fail here, even a
  // note that leaves the exit code at 0.
  EXPECT_EQ("varno --check: 0 errors, 0 warnings, 0 notes\n", Screen());
}

// Each check with its file:line message and the exit code it gives alone.
TEST_F(ConfigCheckTest, EveryCheckNamesFileAndLine) {
  const std::string standardAreas =
      "Origin line\r\n2 FIDO.TEST 2:250/20 21\r\n3 LOCAL.CHAT\r\nP PASS.THRU 2:250/20\r\n";
  // The cases fill these members by position, so a new member or a changed order means going
  // through every row.
  struct Case {
    const char* name;
    std::string control;  // lines added to the sample control file
    std::vector<std::string> parameters;
    std::string areas;  // empty: the sample area file
    std::string expected;
    int exitCode;
  };
  std::vector<Case> cases = {
      {"misspelt keyword", "PASWORDFILE p.pwd\r\n", {}, "",
       Ctl(11) + "warning: unknown keyword PASWORDFILE; nearest keyword PASSWORDFILE", 8},
      {"misspelt parameter", "", {"PI", "EJ"}, "",
       "command line:2: warning: unknown keyword EJ; nearest keyword EE", 8},
      {"prefix row with a blank", "FL NEWMAIL.LST\r\n", {}, "",
       Ctl(11) + "warning: FL takes \" NEWMAIL.LST\", blanks and all, as its value", 8},
      {"prefix row that looks like a keyword", "TE\r\n", {}, "",
       Ctl(11) + "warning: T takes this line with the value \"E\"; it looks like EE", 8},
      {"level no number", "LOGLEVEL five\r\n", {}, "",
       Ctl(11) + "warning: LOGLEVEL five is no level from 0 to 6; the level stays 5", 8},
      {"size out of range", "MAXPKT -5\r\n", {}, "", Ctl(11) + "warning: MAXPKT -5 is no number from 0 to 32767", 8},
      {"screen level no number", "", {"QSX"}, "", "command line:1: warning: QSX: X is no level from 0 to 6", 8},
      {"link word no address", "", {}, "Origin\r\n2 FIDO.TEST 2:250/20 <- uplink\r\n",
       Areas(2) + "warning: link <- of FIDO.TEST is no address", 8},
      {"board too high", "", {}, "Origin\r\n201 BIG.AREA\r\n",
       Areas(2) + "warning: board 201 is outside 1 to 200; the area is pass-through (write P)", 8},
      {"board zero", "", {}, "Origin\r\n0 ZERO.AREA 2:250/20\r\n",
       Areas(2) + "warning: board 0 is outside 1 to 200; the area is pass-through (write P)", 8},
      {"missing directory", "DUPPATH /nonexistent/dups\r\n", {}, "",
       Ctl(11) + "error: Directory /nonexistent/dups/ not found!", 2},
      {"directory that is a file", "DUPPATH " + dir + "AREAS.BBS\r\n", {}, "",
       Ctl(11) + "error: Directory " + dir + "AREAS.BBS/ not found!", 2},
      {"PS without password file", "", {"PI", "PS"}, "",
       "command line:2: warning: PS without a PASSWORDFILE: packets are checked for their addresses only, not "
       "for passwords",
       8},
      {"archiver without %A", "ARCCOMMAND zip -j %F\r\n", {}, "", Ctl(11) + "warning: ARCCOMMAND has no %A for the bundle",
       8},
      {"archiver without %F", "ARCCOMMAND zip -j %a\r\n", {}, "", Ctl(11) + "warning: ARCCOMMAND has no %F for the packet",
       8},
      {"unarchiver without %A", "UNARCCOMMAND unzip -o -d\r\n", {}, "",
       Ctl(11) + "warning: UNARCCOMMAND has no %A for the bundle", 8},
      {"address word", "PKT2PLUS 2:250/20 uplink\r\n", {}, "", Ctl(11) + "warning: PKT2PLUS word uplink is no address",
       8},
      {"route via no address", "ROUTE hub 2:*\r\n", {}, "", Ctl(11) + "warning: ROUTE via link hub is no address", 8},
      {"route pattern", "ROUTE 2:250/20 2:x/*\r\n", {}, "",
       Ctl(11) + "warning: ROUTE pattern 2:x/* is no address pattern", 8},
      {"netmail board out of range", "NETMAILBOARD 201\r\n", {}, "",
       Ctl(11) + "error: NetMailBoard 201 is not a board of the message base (1 to 200)!", 2},
      {"password file missing", "PASSWORDFILE nowhere.pwd\r\n", {}, "",
       Ctl(11) + "error: Password File Missing - (nowhere.pwd)", 2},
      {"control file missing", "", {"FCother.ctl"}, "", dir + "other.ctl: error: cannot be opened: No such file or directory", 2},
      // Notes: allowed on purpose; they leave the exit code alone.
      {"tag on two lines", "", {}, standardAreas + "2 FIDO.TEST 30\r\n",
       Areas(5) + "note: FIDO.TEST also on " + Areas(2).substr(0, Areas(2).size() - 2) +
           "; the links of both lines count",
       0},
      {"retain for no area", "RETAIN NO.SUCH 30\r\n", {}, "", Ctl(11) + "note: RETAIN for NO.SUCH, which no area has", 0},
      {"keyword twice", "SYSOP john doe\r\n", {}, "",
       Ctl(11) + "note: SYSOP given again (first at " + dir + "VARNO.CTL:2); this one counts", 0},
  };
  // For root the 0555 directory would still be writable and the warning would not come, so the
  // case is added only for other users.
  if (::geteuid() != 0) {  // root may write anywhere
    cases.push_back({"directory not writable", "DUPPATH " + dir + "locked\r\n", {}, "",
                     Ctl(11) + "warning: DUPPATH directory " + dir + "locked/ is not writable", 8});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lays the node out afresh, so one case's control lines do not reach the next. The case's own
    // area file has to be written after this, or the sample's would replace it.
    WriteSampleNode(dir, c.control);
    if (!c.areas.empty()) WriteFile("AREAS.BBS", c.areas);
    // Made for every case though only one names it; it is writable again at the end of each round.
    MakeDir("locked");
    ::chmod(Path("locked").c_str(), 0555);
    // EXPECT rather than ASSERT: a failed case must still reach the chmod that restores the
    // directory, and the remaining cases must still run.
    EXPECT_EQ(c.exitCode, Check(c.parameters)) << Screen();
    // Asks only that the expected line is there. An additional finding goes unnoticed unless it
    // changes the exit code.
    EXPECT_TRUE(Shows(c.expected)) << Screen();
    ::chmod(Path("locked").c_str(), 0755);
  }
}

// What reads as an address: zone, net and point optional, and the
// point-net form node.pointnet/point.
TEST_F(ConfigCheckTest, AddressWordForms) {
  // A word may stop after a colon or slash ("2:", "2:250/") but not after the point's dot
  // ("2:250/20."). A slash after the point needs a number behind it: "20.5/1" passes,
  // "2:250/20.1/" does not.
  const struct {
    const char* word;
    bool address;
  } kCases[] = {
      {"2:250/20", true},    {"2:250/20.1", true}, {"250/20", true},      {"20", true},
      {".1", true},          {"20.1", true},       {"20.5/1", true},      {"2:", true},
      {"2:250/", true},      {"2:250/20.", false}, {"2:250/20.1/", false}, {"1/2/3", false},
      {"2::1", false},       {"20.x", false},      {":5", false},         {"2:250/20.1/5/6", false},
      {"2:250/20.1.2", false}, {"x2", false},
  };
  std::string line = "PKT2PLUS";
  for (const auto& c : kCases) line += std::string(" ") + c.word;
  WriteSampleNode(dir, line + "\r\n");
  Check();
  for (const auto& c : kCases) {
    // EXPECT_NE because the two are opposites: an address must have no warning, and a word that is
    // none must have one. "word " before the text keeps "20.1" from matching inside a longer word.
    EXPECT_NE(c.address, Shows(Ctl(11) + "warning: PKT2PLUS word " + c.word + " is no address")) << c.word;
  }
}

TEST_F(ConfigCheckTest, PasswordsForSystemsInNoAreaAreNotes) {
  WriteSampleNode(dir, "PASSWORDFILE " + dir + "PASSWORD.TXT\r\n");
  WriteFile("PASSWORD.TXT", "; links\r\n2:250/20 secret\r\n21 other\r\n2:250/99 stray\r\nuplink x\r\n");
  // The 8 comes from the one warning, for uplink; the two notes do not add to it.
  EXPECT_EQ(8, Check());
  const std::string file = dir + "PASSWORD.TXT:";
  // The password file takes no net from the line before: 21 is 2:0/21.
  EXPECT_TRUE(Shows(file + "3: note: password for 2:0/21.0, which no area links")) << Screen();
  EXPECT_TRUE(Shows(file + "4: note: password for 2:250/99.0, which no area links")) << Screen();
  EXPECT_TRUE(Shows(file + "5: warning: uplink is no address; the line matches no system")) << Screen();
  EXPECT_TRUE(Shows("varno --check: 0 errors, 1 warnings, 2 notes")) << Screen();
}

// A normal run logs the faults with file and line at level 2 and goes on;
// the notes and what the parser logs itself appear once or not at all.
TEST_F(ConfigCheckTest, ARunLogsTheFaultsAndGoesOn) {
  WriteSampleNode(dir, "LOGLEVEL five\r\nSYSOP john doe\r\nXYZZY\r\n");
  ctx.run.parameters = {"PS"};
  EXPECT_EQ(0, RunVarno(ctx));
  std::vector<std::string> log = LogEntries();
  // ASSERT, because the slice below reads up to the sixth entry and would run past the end of a
  // shorter log.
  ASSERT_GE(log.size(), 7u);
  // Compares the third to sixth entries as one block, so a SYSOP note or a repeated XYZZY message
  // between them would fail. The unknown keyword comes first although it stands on the last line,
  // and its place follows in an entry of its own.
  EXPECT_EQ((std::vector<std::string>{
                "* Unknown Control File Entry: XYZZY",
                "*   " + Ctl(13) + "nearest keyword SYSOP",
                "* " + Ctl(11) + "LOGLEVEL five is no level from 0 to 6; the level stays 5",
                "* command line:1: PS without a PASSWORDFILE: packets are checked for their addresses only, not for "
                "passwords",
            }),
            std::vector<std::string>(log.begin() + 2, log.begin() + 6));
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());
}

}  // namespace
