/*
 * Feeds setting entries one at a time to ParseSetting and checks which field of ctx.settings each
 * one changes and what it logs. Entries parsed in the same test build on one another: a later
 * NODE, MAP or PKT2PLUS line takes its default zone from addresses already stored, and a dependent
 * path is filled only while it is empty. The tables therefore put a fresh RunSettings in place
 * before each row. The log is not reset with the settings, so a check that it is empty covers the
 * rows before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/ReadSettings.h"
#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

class ParseSettingTest : public RunFixture {
 protected:
  // Leaves out the fourth argument, the place where the entry stands. A hint logged for such an
  // entry then says "command line" even though the prefix is the control file's, as the XYZZY case
  // shows.
  void Parse(const std::string& entry) { ParseSetting(ctx, entry, kControlFilePrefix); }
  const RunSettings& s() const { return ctx.settings; }
};

TEST_F(ParseSettingTest, DirectoryValuesEndInOneSlash) {
  const struct {
    const char* entry;
    // A pointer to member lets one loop check a different field for each row, read as
    // s().*c.field.
    std::string RunSettings::*field;
    const char* expected;
  } kCases[] = {
      {"FILESPATH /fido/in", &RunSettings::filesPath, "/fido/in/"},
      {"FILESPATH /fido/in/", &RunSettings::filesPath, "/fido/in/"},
      {"filespath /Fido/In", &RunSettings::filesPath, "/Fido/In/"},  // case as written
      {"FILESPATH /fido/in//", &RunSettings::filesPath, "/fido/in//"},  // only one is removed
      {"FILESPATH", &RunSettings::filesPath, "/"},
      {"MAILPATH /fido/mail", &RunSettings::mailPath, "/FIDO/MAIL/"},
      {"MAILPATH /fido/mail/", &RunSettings::mailPath, "/FIDO/MAIL/"},
      {"ARCHIVEPATH /a", &RunSettings::archivePath, "/a/"},
      {"OUTBOUNDPATH /o", &RunSettings::outboundPath, "/o/"},
      {"BBSPATH /b", &RunSettings::bbsPath, "/b/"},
      {"QUARNPATH /q", &RunSettings::quarnPath, "/q/"},
      {"DUPPATH /d", &RunSettings::dupPath, "/d/"},
      {"BADMSGS /bad", &RunSettings::badPath, "/bad/"},
      {"UNARCPATH /u", &RunSettings::unArcPath, "/u/"},
      {"EXPRESSMAIL /x", &RunSettings::expressPath, "/x/"},
  };
  for (const auto& c : kCases) {
    // Without the reset a value from the row before could hide an entry that sets nothing: the
    // first two FILESPATH rows expect the same "/fido/in/".
    ctx.settings = RunSettings{};
    Parse(c.entry);
    EXPECT_EQ(c.expected, s().*c.field) << c.entry;
  }
  // Looks at the settings left by the last row, EXPRESSMAIL /x, which sets a switch as well as a
  // path. A row added after it would break this check.
  EXPECT_TRUE(s().expressMail);
  EXPECT_TRUE(LogLines().empty());
}

// Linux paths run longer than the 66 and 78 characters of DOS; a cut path
// would name another directory or file.
TEST_F(ParseSettingTest, LongPathsAreKeptWhole) {
  // 121 characters with the slash, so longer than either of the two DOS limits.
  const std::string path = "/" + std::string(120, 'd');
  Parse("FILESPATH " + path);
  // FA takes its value right behind the keyword with no blank between, unlike FILESPATH and
  // PASSWORDFILE.
  Parse("FA" + path + "/AREAS.BBS");
  Parse("PASSWORDFILE " + path + "/pw");
  EXPECT_EQ(path + "/", s().filesPath);
  // No UNARCPATH was given, so this is the copy made from FILESPATH, which must be whole too.
  EXPECT_EQ(path + "/", s().unArcPath);
  EXPECT_EQ(path + "/AREAS.BBS", s().areaFile);
  EXPECT_EQ(path + "/pw", s().passwordFile);
}

TEST_F(ParseSettingTest, MandatoryPathsFillTheirDependentsOnlyWhileThoseAreEmpty) {
  Parse("BBSPATH /bbs");
  Parse("FILESPATH /in");
  Parse("OUTBOUNDPATH /out");
  EXPECT_EQ("/bbs/", s().quarnPath);
  EXPECT_EQ("/in/", s().unArcPath);
  EXPECT_EQ("/out/", s().archivePath);

  // Now the dependents come first. Only this order would catch a mandatory path that overwrites a
  // dependent already set.
  ctx.settings = RunSettings{};
  Parse("QUARNPATH /q");
  Parse("UNARCPATH /u");
  Parse("ARCHIVEPATH /a");
  Parse("BBSPATH /bbs");
  Parse("FILESPATH /in");
  Parse("OUTBOUNDPATH /out");
  EXPECT_EQ("/q/", s().quarnPath);
  EXPECT_EQ("/u/", s().unArcPath);
  EXPECT_EQ("/a/", s().archivePath);
}

TEST_F(ParseSettingTest, SwitchesTurnOnWhateverTheCase) {
  const struct {
    const char* entry;
    bool RunSettings::*field;
  } kCases[] = {
      {"PF", &RunSettings::pktForward},   {"PA", &RunSettings::pktArchive},
      {"PU", &RunSettings::pktUnarchive}, {"PS", &RunSettings::pktSecurity},
      {"PI", &RunSettings::pktImport},    {"NI", &RunSettings::netImport},
      {"ne", &RunSettings::netExport},    {"NF", &RunSettings::netForward},
      {"NS", &RunSettings::netSecurity},  {"NP", &RunSettings::netPacket},
      {"EI", &RunSettings::echoImport},   {"EE", &RunSettings::echoExport},
      {"EF", &RunSettings::echoForward},  {"Es", &RunSettings::echoSecurity},
      {"EP", &RunSettings::echoPacket},   {"C", &RunSettings::cleanSigs},
      {"s", &RunSettings::scanBad},       {"T", &RunSettings::trafficReport},
      {"OMMM", &RunSettings::ommmMode},   {"NOSEENBY", &RunSettings::noSeenBy},
      {"NOPATH", &RunSettings::noPath},
  };
  for (const auto& c : kCases) {
    // Each switch must come from its own row, not from one turned on earlier.
    ctx.settings = RunSettings{};
    Parse(c.entry);
    EXPECT_TRUE(s().*c.field) << c.entry;
    Parse(c.entry);  // a second time does not turn it off
    EXPECT_TRUE(s().*c.field) << c.entry;
  }
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ParseSettingTest, SingleValues) {
  Parse("PC");
  EXPECT_EQ(kFlavourCrash, s().flavour);
  // The flavour is a single value, so PH replaces the crash flavour that PC set.
  Parse("PH");
  EXPECT_EQ(kFlavourHold, s().flavour);
  Parse("QB");
  EXPECT_EQ(" <Ding>", s().beepText);
  Parse("NETMAILBOARD 42");
  EXPECT_EQ(42, s().netMailBoard);
  Parse("MAXPKT 100");
  Parse("MAXARC 2000");
  EXPECT_EQ(100, s().maxPacketKB);
  EXPECT_EQ(2000, s().maxArchiveKB);
  // The file name ends at the first blank, so "extra" is dropped, and its case is kept.
  Parse("PASSWORDFILE /etc/Fido.Pw extra");
  EXPECT_EQ("/etc/Fido.Pw", s().passwordFile);
  // Runs of blanks shrink to one and the blanks at both ends go.
  Parse("ARCCOMMAND  zip   -j %A  %F  ");
  EXPECT_EQ("zip -j %A %F", s().arcCommand);
  Parse("UNARCCOMMAND unzip  -o");
  EXPECT_EQ("unzip -o ", s().unArcCommand);  // the target directory follows the blank
  // Each word gets a capital and the rest goes to lower case. A comma starts a new word but an
  // apostrophe does not, hence "O'neil,Jr". Blanks inside the name stay, those around it go.
  Parse("SYSOP   jOHN   o'neil,jr  ");
  EXPECT_EQ("John   O'neil,Jr", s().sysopName);
  // The name is cut at 35 characters: the capital and 34 more.
  Parse("SYSOP " + std::string(40, 'a'));
  EXPECT_EQ("A" + std::string(34, 'a'), s().sysopName);
  // Only the empty log is checked for RETAIN: the keyword is known, so nothing is reported.
  Parse("RETAIN FIDO.* 30");
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ParseSettingTest, PrefixKeywordsKeepTheirValueAsWritten) {
  Parse("FA/bbs/Areas.Bbs");
  Parse("fl/bbs/echo.lst");
  Parse("FC/etc/alt.ctl");
  EXPECT_EQ("/bbs/Areas.Bbs", s().areaFile);
  EXPECT_EQ("/bbs/echo.lst", s().listFile);
  EXPECT_EQ("/etc/alt.ctl", s().controlFile);

  // Text behind T names the report file and also turns the report on.
  Parse("TREPORT.TXT");
  EXPECT_TRUE(s().trafficReport);
  EXPECT_EQ("REPORT.TXT", s().reportFile);
  Parse("T");
  EXPECT_EQ("REPORT.TXT", s().reportFile);  // T alone keeps the report file
  // T is matched in either case and takes all that follows, so a word that merely starts with t
  // loses its first letter to the keyword.
  Parse("traffic.log");
  EXPECT_EQ("raffic.log", s().reportFile);
}

TEST_F(ParseSettingTest, LogLevelsAreHeldToZeroToSix) {
  // 5 and 6 are the defaults, so each row also shows that the other level was left alone. Numbers
  // are clamped: 9 gives 6 and -2 gives 0. A value that is no number gives 5 for LOGLEVEL but 0
  // for QS.
  const struct {
    const char* entry;
    std::int16_t fileLevel;
    std::int16_t screenLevel;
  } kCases[] = {
      {"LOGLEVEL 9", 6, 6},  {"LOGLEVEL 3", 3, 6},  {"LOGLEVEL -2", 0, 6}, {"LOGLEVEL x", 5, 6},
      {"LOGLEVEL", 5, 6},    {"QS", 5, 0},          {"QS9", 5, 6},         {"QS2", 5, 2},
      {"QS-1", 5, 0},        {"QSx", 5, 0},
  };
  for (const auto& c : kCases) {
    ctx.settings = RunSettings{};
    Parse(c.entry);
    EXPECT_EQ(c.fileLevel, s().fileLogLevel) << c.entry;
    EXPECT_EQ(c.screenLevel, s().screenLogLevel) << c.entry;
  }
}

TEST_F(ParseSettingTest, NodeDefaultsOnlyTheZone) {
  // ".1" takes zone 2 from the word before it, but net and node stay 0, giving 2:0/0.1.
  Parse("NODE 2:250/10 .1");
  EXPECT_EQ("2:250/10.0 2:0/0.1 ", ChainText(s().ownAddresses));
  // The zone carries over from the line before, so 3/4 becomes 2:3/4. In 6:789/1.900/0 the 900 is
  // the point net and the last 0 the point; the lone 5 is then a node in zone 6.
  Parse("NODE 3/4 6:789/1.900/0 5");
  EXPECT_EQ("2:250/10.0 2:0/0.1 2:3/4.0 6:789/1.0~900 6:0/5.0 ", ChainText(s().ownAddresses));

  ctx.settings = RunSettings{};
  // With no own address stored yet the zone defaults to 1.
  Parse("NODE 234/5");
  EXPECT_EQ("1:234/5.0 ", ChainText(s().ownAddresses));
}

TEST_F(ParseSettingTest, NodeListsGrowPastOneChunk) {
  Parse("NODE 1:1/1 2 3 4 5 6 7 8 9 10");
  Parse("NODE 11");
  // A chunk holds ten addresses, so the eleventh starts a second one. The assertion stops the test
  // before a null chunk is read.
  ASSERT_NE(nullptr, s().ownAddresses->next);
  EXPECT_EQ(10, s().ownAddresses->count);
  EXPECT_EQ("1:0/11.0 ", ChainText(s().ownAddresses->next));
}

TEST_F(ParseSettingTest, MapKeepsOnlyWordsWithAPointNet) {
  // 234/5 gets zone 1, and 2:300/1 moves the zone on to 2. 400/2 has no point net and is left out,
  // while .902/3 has one and stays, with net and node 0.
  Parse("MAP 234/5.900/0 2:300/1.901/0 400/2 .902/3");
  EXPECT_EQ("1:234/5.0~900 2:300/1.0~901 2:0/0.3~902 ", ChainText(s().pointNetMap));

  ctx.settings = RunSettings{};
  // An own address now supplies the default zone, 3 in place of 1.
  Parse("NODE 3:100/1");
  Parse("MAP 234/5.900/0");
  EXPECT_EQ("3:234/5.0~900 ", ChainText(s().pointNetMap));
}

TEST_F(ParseSettingTest, Packet2PlusListsLinksWithZonesCarriedForward) {
  Parse("NODE 2:250/10");
  // 250/20 takes zone 2 from the own address, and 5 takes zone 3 from the word before it.
  // "garbage" is no address and adds nothing.
  Parse("PKT2PLUS 250/20 3:100/1 5 garbage");
  Parse("pkt2plus 2:250/10.7");
  EXPECT_EQ("2:250/20.0 3:100/1.0 3:0/5.0 2:250/10.7 ", ChainText(s().pkt2PlusLinks));
}

TEST_F(ParseSettingTest, RouteLinesKeepFileOrderAndDropWhatIsNoRoute) {
  Parse("NODE 2:250/10");
  // The first word is the link to route through, the rest are the patterns it serves.
  Parse("ROUTE 250/20 2:* 3:100/*");
  Parse("route 1:1/1 *");
  Parse("ROUTE 2:250/30 2:x/1");  // no valid pattern: no line
  Parse("ROUTE");
  // An assertion, since the lines below index into the vector.
  ASSERT_EQ(2u, s().routeLines.size());
  EXPECT_EQ("2:250/20.0", AddressText(s().routeLines[0].via));
  ASSERT_EQ(2u, s().routeLines[0].patterns.size());
  EXPECT_EQ(3, s().routeLines[0].patterns[1].zone);
  EXPECT_EQ(100, s().routeLines[0].patterns[1].net);
  EXPECT_EQ("1:1/1.0", AddressText(s().routeLines[1].via));
  // A bad pattern is named first, and as no valid one is left the whole entry is then reported as
  // well. ROUTE without any words gives the second kind of line only.
  EXPECT_EQ((std::vector<std::string>{"* Bad ROUTE pattern 2:x/1: ROUTE 2:250/30 2:x/1",
                                      "* Unknown Control File Entry: ROUTE 2:250/30 2:x/1",
                                      "* Unknown Control File Entry: ROUTE"}),
            LogEntries());
}

TEST_F(ParseSettingTest, UnknownEntriesAreLoggedAndIgnored) {
  Parse("XYZZY plugh");
  ParseSetting(ctx, "QQ", kCommandLinePrefix);
  ParseSetting(ctx, "MAILPATHX /m", kCommandLinePrefix);
  // The fourth argument gives the file and line that the hint repeats.
  ParseSetting(ctx, "PASWORDFILE p.pwd", kControlFilePrefix, "/n/VARNO.CTL:7");
  EXPECT_EQ((std::vector<std::string>{"* Unknown Control File Entry: XYZZY plugh",
                                      "*   command line: nearest keyword SYSOP",
                                      "* Unknown Command Line Parameter: QQ",
                                      "*   command line: nearest keyword QB",
                                      "* Unknown Command Line Parameter: MAILPATHX /m",
                                      "*   command line: nearest keyword MAILPATH",
                                      "* Unknown Control File Entry: PASWORDFILE p.pwd",
                                      "*   /n/VARNO.CTL:7: nearest keyword PASSWORDFILE"}),
            LogEntries());
  // MAILPATHX must not pass for MAILPATH with a value, although that is the nearest keyword.
  EXPECT_TRUE(s().mailPath.empty());
}

}  // namespace
