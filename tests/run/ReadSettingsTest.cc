/*
 * Runs ReadSettings as a whole, from a control file written to a temporary directory and a list of
 * command line parameters, and checks the settings, the log, the screen and the exit code. An
 * upper case FC is acted on first, then the control file is read, then the other parameters are
 * applied, so these win. Defaults and validation follow, and the banner is printed along the way.
 * The base lines describe a valid node, which lets a test change one thing and know what caused
 * the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Text.h"
#include "run/ReadSettings.h"
#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

// A node with every mandatory setting; tests drop lines or add their own.
class ReadSettingsTest : public RunFixture {
 protected:
  void SetUp() override {
    // The directories exist because validation ends the run on a missing one. "out.002" and
    // "Out.01f" are there for the rule that refuses outbound directories: the outbound's name with
    // an extension, in either case.
    for (const char* d : {"mail", "in", "out", "out.002", "Out.01f", "bbs", "bad", "dup", "express", "unarc"}) {
      MakeDir(d);
    }
  }

  std::vector<std::string> BaseLines() const {
    return {"NODE 1:234/5", "MAILPATH " + Path("mail"), "FILESPATH " + Path("in"),
            "OUTBOUNDPATH " + Path("out"), "BBSPATH " + Path("bbs")};
  }

  // The base lines without those starting with `omit`, then `extra`.
  void WriteControl(const std::vector<std::string>& extra = {}, const std::string& omit = "",
                    const std::string& name = "VARNO.CTL") {
    std::string text;
    for (const std::string& line : BaseLines()) {
      // The test for an empty `omit` has to come first: comparing zero characters finds every line
      // equal and would drop them all.
      if (omit.empty() || line.compare(0, omit.size(), omit) != 0) text += line + "\r\n";
    }
    for (const std::string& line : extra) text += line + "\r\n";
    WriteFile(name, text);
  }

  // Gives 0 when ReadSettings returns and the exit code when it ends the run. Nothing in
  // ctx.settings is reset here; tests that read several times count on ReadSettings starting
  // afresh, or a path from an earlier control file would hide its omission from a later one.
  int Read(std::vector<std::string> parameters = {}) {
    ctx.run.parameters = std::move(parameters);
    return TerminationOf([&] { ReadSettings(ctx); });
  }
};

TEST_F(ReadSettingsTest, CommandLineOverridesTheControlFile) {
  // Comment lines, empty lines and lines of blanks are skipped without a log entry, and so is the
  // text behind a semicolon in a line with a setting.
  WriteControl({"; a comment line", "", "   ", "MAXPKT 100 ; packets of 100 KB", "TFILE.TXT",
                "FLfirst.lst", "QS3", "PH", "SYSOP anna  b"});
  // TFILE.TXT, FLfirst.lst, QS3 and MAXPKT 100 are each given again here and must lose. PH and
  // SYSOP are not, and must stay.
  ASSERT_EQ(0, Read({"ni", "EI", "PI", "TOTHER.TXT", "FLsecond.lst", "QS5", "MAXPKT"}));
  const RunSettings& s = ctx.settings;
  EXPECT_TRUE(s.netImport && s.echoImport && s.pktImport);
  EXPECT_FALSE(s.netExport);
  EXPECT_EQ("OTHER.TXT", s.reportFile);
  EXPECT_EQ("second.lst", s.listFile);
  EXPECT_EQ(5, s.screenLogLevel);
  EXPECT_EQ(kFlavourHold, s.flavour);
  EXPECT_EQ(360, s.maxPacketKB);  // MAXPKT without a number gives 0, then the default
  EXPECT_EQ("Anna  B", s.sysopName);
  // The mail path is held in upper case, unlike the other directory paths, so the expected text is
  // raised too.
  EXPECT_EQ(UpperText(Path("mail/")), s.mailPath);
  EXPECT_EQ(Path("bbs/"), s.quarnPath);
  EXPECT_EQ("1:234/5.0 ", ChainText(s.ownAddresses));
  EXPECT_EQ((std::vector<std::string>{"  Reading Control File VARNO.CTL"}), LogEntries());
}

TEST_F(ReadSettingsTest, DefaultsAndZeroSizes) {
  // A size of 0 counts as not given, so the archive limit comes out as the default 1024.
  WriteControl({"MAXARC 0"});
  ASSERT_EQ(0, Read());
  const RunSettings& s = ctx.settings;
  EXPECT_EQ("Sysop", s.sysopName);
  EXPECT_EQ(-1, s.netMailBoard);
  EXPECT_EQ("AREAS.BBS", s.areaFile);
  EXPECT_EQ("VARNO.CTL", s.controlFile);
  // The bell character; QB puts a text in its place.
  EXPECT_EQ("\x07", s.beepText);
  EXPECT_EQ(5, s.fileLogLevel);
  EXPECT_EQ(6, s.screenLogLevel);
  EXPECT_EQ(360, s.maxPacketKB);
  EXPECT_EQ(1024, s.maxArchiveKB);
  EXPECT_EQ(kFlavourNormal, s.flavour);
  EXPECT_FALSE(s.pktImport || s.echoImport || s.trafficReport || s.expressMail);
  // Neither of these two paths was given; they come from FILESPATH and OUTBOUNDPATH.
  EXPECT_EQ(Path("in/"), s.unArcPath);
  EXPECT_EQ(Path("out/"), s.archivePath);
  EXPECT_EQ(nullptr, s.pointNetMap);
}

TEST_F(ReadSettingsTest, UpperCaseFcNamesTheControlFileBeforeItIsRead) {
  WriteControl({"EE"}, "", "ALT.CTL");
  // No VARNO.CTL exists here, so a run that succeeds has not tried to open the default file.
  ASSERT_EQ(0, Read({"FCALT.CTL"}));
  EXPECT_TRUE(ctx.settings.echoExport);
  EXPECT_EQ("ALT.CTL", ctx.settings.controlFile);
  EXPECT_EQ((std::vector<std::string>{"  Reading Control File ALT.CTL"}), LogEntries());
}

TEST_F(ReadSettingsTest, LowerCaseFcActsOnlyAfterTheControlFile) {
  WriteControl({"EE"}, "", "ALT.CTL");
  // In lower case the parameter waits for its turn behind the control file, and by then the
  // missing VARNO.CTL has ended the run.
  EXPECT_EQ(209, Read({"fcALT.CTL"}));
  EXPECT_EQ((std::vector<std::string>{"* Unable to open VARNO.CTL!",
                                      "*   " + Path("VARNO.CTL") + ": No such file or directory"}),
            LogEntries());

  WriteControl();
  // With the default file in place the run succeeds. ALT.CTL is now recorded as the name, but its
  // EE line was never read.
  ASSERT_EQ(0, Read({"fcALT.CTL"}));
  EXPECT_FALSE(ctx.settings.echoExport);
  EXPECT_EQ("ALT.CTL", ctx.settings.controlFile);
}

TEST_F(ReadSettingsTest, MissingControlFileIsFatal) {
  EXPECT_EQ(209, Read({"FC" + Path("none.ctl")}));
  EXPECT_EQ((std::vector<std::string>{"* Unable to open " + Path("none.ctl") + "!",
                                      "*   " + Path("none.ctl") + ": No such file or directory"}),
            LogEntries());
}

TEST_F(ReadSettingsTest, UnknownEntriesAreLoggedAndTheRunGoesOn) {
  WriteControl({"XYZZY", "NODE 2:250/10"});
  ASSERT_EQ(0, Read({"ZZ"}));
  EXPECT_EQ((std::vector<std::string>{"  Reading Control File VARNO.CTL",
                                      "* Unknown Control File Entry: XYZZY",
                                      "*   " + Path("VARNO.CTL") + ":6: nearest keyword SYSOP",
                                      "* Unknown Command Line Parameter: ZZ",
                                      "*   command line:1: nearest keyword C"}),
            LogEntries());
  // The NODE line after the unknown entry was still taken.
  EXPECT_EQ("1:234/5.0 2:250/10.0 ", ChainText(ctx.settings.ownAddresses));
}

TEST_F(ReadSettingsTest, ValidationFaultsInTheirOrder) {
  const std::string missing = Path("missing");
  const struct {
    std::string omit;
    // These lines follow the base lines, so a path named here replaces the base one.
    std::vector<std::string> extra;
    std::string message;
  } kCases[] = {
      {"NODE", {}, "Address Not Defined!"},
      // The commands are checked before any directory.
      {"MAILPATH", {"PA"}, "No ARCing command specified in control file!"},
      {"MAILPATH", {"PU", "ARCCOMMAND zip"}, "No UnARCing command specified in control file!"},
      {"MAILPATH", {}, "Network mail path not specified!"},
      {"FILESPATH", {}, "Network files path not specified!"},
      {"OUTBOUNDPATH", {}, "Outbound area path not specified!"},
      {"BBSPATH", {}, "BBS path not specified!"},
      {"", {"MAILPATH " + missing}, "Directory " + UpperText(missing) + "/ not found!"},
      {"", {"FILESPATH " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"QUARNPATH " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"BADMSGS " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"DUPPATH " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"EXPRESSMAIL " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"ARCHIVEPATH " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"UNARCPATH " + missing}, "Directory " + missing + "/ not found!"},
      {"", {"BADMSGS " + Path("MAIL")}, "Bad Message Path may not be the same as the Net Mail Path"},
      {"", {"DUPPATH " + Path("mail/")}, "Duplicate Message Path may not be the same as the Net Mail Path"},
      {"", {"BADMSGS " + Path("bad"), "DUPPATH " + Path("bad")},
       "Duplicate Message Path may not be the same as the Bad Messages Path"},
      {"", {"EXPRESSMAIL " + Path("in")}, "Net File Path may not be the same as the Express Mail path"},
      {"", {"UNARCPATH " + Path("unarc"), "EXPRESSMAIL " + Path("unarc")},
       "UnArcPath may not be the same as the Express Mail path"},
      // Tossing from where our own outgoing packets lie would toss them.
      {"", {"ARCHIVEPATH " + Path("in")}, "Net File Path may not be the same as the Archive Path"},
      {"", {"UNARCPATH " + Path("unarc"), "ARCHIVEPATH " + Path("UNARC")},
       "UnArcPath may not be the same as the Archive Path"},
      {"", {"EXPRESSMAIL " + Path("express"), "ARCHIVEPATH " + Path("express")},
       "Express Mail path may not be the same as the Archive Path"},
      {"", {"ARCHIVEPATH " + Path("bad"), "FILESPATH " + Path("out")}, "Net File Path may not be an Outbound directory"},
      {"", {"ARCHIVEPATH " + Path("bad"), "UNARCPATH " + Path("out.002")},
       "UnArcPath may not be an Outbound directory"},
      {"", {"EXPRESSMAIL " + Path("Out.01f")}, "Express Mail path may not be an Outbound directory"},
      {"", {"PASSWORDFILE " + Path("pw.lst")}, "Password File Missing - (" + Path("pw.lst") + ")"},
  };
  // Some rows need a second setting to get as far as the fault they are after. With FILESPATH on
  // "out", ARCHIVEPATH moves to "bad", as the archive path would otherwise be "out" too, filled
  // from OUTBOUNDPATH, and the two would clash as equal.
  for (const auto& c : kCases) {
    // Empties the log so that the last entry belongs to this row and not to the one before.
    WriteFile("Varno.log", "");
    console.Clear();
    WriteControl(c.extra, c.omit);
    EXPECT_EQ(209, Read()) << c.message;
    // Calling back() on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(LogEntries().empty()) << c.message;
    EXPECT_EQ("* " + c.message, LogEntries().back());
  }
}

TEST_F(ReadSettingsTest, TheAddressIsShownBeforeTheDirectoriesAreCompared) {
  // The same directory in two spellings, since the stored mail path is in upper case; the
  // comparison has to ignore case to find the clash.
  WriteControl({"BADMSGS " + Path("mail")});
  EXPECT_EQ(209, Read());
  EXPECT_NE(std::string::npos, Screen().find("  Operating as node 1:234/5.0\n"));
  // The table of options comes after the comparison, so a run that fails there does not show it.
  EXPECT_EQ(std::string::npos, Screen().find("Command Line Options:"));
}

TEST_F(ReadSettingsTest, Banner) {
  WriteFile("pw.lst", "1:234/6 secret\r\n");
  // PA needs an ARCCOMMAND and the password file has to exist, or validation would end the run
  // before the banner is complete.
  WriteControl({"ARCCOMMAND zip -j %A %F", "PASSWORDFILE " + Path("pw.lst"), "NOSEENBY", "QB", "C"});
  // The parameters are spread over the rows and columns of the table, so that two cells exchanged
  // by mistake would show.
  ASSERT_EQ(0, Read({"NS", "EI", "PI", "PA", "PC", "NP", "EF", "S"}));
  const std::string expected =
      "  Operating as node 1:234/5.0\n"
      "\n"
      "Command Line Options:\n"
      "              Net Mail  Echo Mail  Packet\n"
      "  Security      True     False     False             Archive      True\n"
      "    Import     False      True      True               Crash      True\n"
      "    Export     False     False                          Hold     False\n"
      "    Packet      True     False     False           UnArchive     False\n"
      "   Forward     False      True\n"
      "SEEN-BY lines will NOT be imported.  PATH lines will be imported\n"
      "Using Password File " + Path("pw.lst") + "\n"
      "Running in Quiet Mode\n"
      "Scanning Bad Message Area\n"
      "Cleaning Signatures\n"
      "\n";
  // Other text may come before the banner, so the comparison starts at its first line. Without the
  // assertion a missing banner would make substr throw.
  const std::size_t start = Screen().find("  Operating as node");
  ASSERT_NE(std::string::npos, start) << Screen();
  EXPECT_EQ(expected, Screen().substr(start));
}

TEST_F(ReadSettingsTest, BannerOptionalLines) {
  WriteControl({"EXPRESSMAIL " + Path("express"), "NOPATH"});
  ASSERT_EQ(0, Read({"TREPORT.TXT"}));
  // One search for the joined lines also checks their order and the empty line that closes the
  // banner.
  EXPECT_NE(std::string::npos, Screen().find("SEEN-BY lines will be imported.  PATH lines will NOT be "
                                             "imported\nProcessing Express Mail\nGenerating Traffic "
                                             "Report\n\n"))
      << Screen();
  // Lines for settings not given are left out altogether, not shown as off.
  EXPECT_EQ(std::string::npos, Screen().find("Quiet"));
  EXPECT_EQ(std::string::npos, Screen().find("Password"));
}

}  // namespace
