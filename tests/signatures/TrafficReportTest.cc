/*
 * Checks the traffic report byte by byte, as appended to a file or shown on the screen. Each test
 * adds areas, writes the control file, stores signatures dated today and calls WriteTrafficReport.
 * Areas with signatures come first, then the totals, then the areas without any. The expected text
 * is put together from the shared constants below, so a change of layout has to be made there and
 * in the Layout test.
 */
#include "signatures/TrafficReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "signatures/SignatureFixture.h"

namespace {

std::string Blanks(int n) { return std::string(n, ' '); }

// The date and time are constant text, so these tests depend on the fixture's clock standing
// still.
const std::string kReportHead =
    "\r\nEcho Mail traffic report for Mon 03/05/07  14:02:33\r\n\r\n" + Blanks(21) +
    "Area   Signatures    Retention    Message/Day\r\n";
const std::string kRule = std::string(25, '-') + "\r\n";
const std::string kDoubleRule = std::string(25, '=') + "\r\n";
const std::string kNoSignatures = "    No Message Signatures On File.\r\n";

class TrafficReportTest : public SignatureFixture {
 protected:
  TrafficReportTest() { ctx.settings.reportFile = "REPORT.TXT"; }

  void AddSignatures(const std::string& tag, int count) {
    for (int n = 0; n < count; ++n) AddSignature(tag, n, kToday);
  }
};

TEST_F(TrafficReportTest, Layout) {
  // Tags are right-aligned to 25 columns. This one is longer, so it is printed whole and pushes
  // the rest of its line two columns to the right.
  const std::string longTag = "A.VERY.LONG.AREA.TAG.NAME.X";  // 27 characters
  AddArea(longTag);
  AddArea("ECHO1");
  AddArea("ECHO2");
  AddArea("EMPTY");
  AddArea("ZERO");
  WriteFile("VARNO.CTL", "RETAIN " + longTag + " 10\r\nRETAIN ECHO2 15\r\nRETAIN ZERO 0\r\n");
  AddSignatures(longTag, 5);
  AddSignatures("ECHO1", 250);
  AddSignatures("ZERO", 3);
  WriteFile("REPORT.TXT", "earlier report\r\n");

  WriteTrafficReport(ctx);

  // The number columns are 10, 12 and 15 wide. Messages per day are signatures divided by
  // retention: 5 / 10 = 0.50 and 250 / 30 = 8.33, while a retention of 0 gives 0.00 instead of a
  // division. ECHO2 and EMPTY have no signatures, so their 15 and 30 days stay out of the average.
  const std::string expected =
      "earlier report\r\n" + kReportHead +
      longTag + Blanks(9) + "5" + Blanks(10) + "10" + Blanks(11) + "0.50\r\n" +
      Blanks(20) + "ECHO1" + Blanks(7) + "250" + Blanks(10) + "30" + Blanks(11) + "8.33\r\n" +
      Blanks(21) + "ZERO" + Blanks(9) + "3" + Blanks(11) + "0" + Blanks(11) + "0.00\r\n" +
      kRule +
      // Retention sum 40 over 3 areas averages 13 days: 258 / 13 = 19.85.
      Blanks(13) + "GRAND TOTALS" + Blanks(7) + "258" + Blanks(10) + "13" + Blanks(10) +
      "19.85\r\n" + kDoubleRule +
      Blanks(20) + "ECHO2" + kNoSignatures +
      Blanks(20) + "EMPTY" + kNoSignatures +
      "Run Complete\r\n";
  EXPECT_EQ(expected, ReadFile("REPORT.TXT"));
  auto entries = LogEntries();
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), "  Generating Traffic Report"));
  for (const AreaEntry* a = ctx.areas.head.get(); a != nullptr; a = a->next.get()) {
    EXPECT_FALSE(a->newMail) << a->tag;
  }
}

// With no area to average over, the retention and the daily rate must both come out as 0, and
// every area moves below the double rule.
TEST_F(TrafficReportTest, NoSignaturesAtAll) {
  AddArea("ECHO1");
  AddArea("ECHO2");
  WriteFile("VARNO.CTL", "");
  WriteTrafficReport(ctx);
  EXPECT_EQ(kReportHead + kRule + Blanks(13) + "GRAND TOTALS" + Blanks(9) + "0" + Blanks(11) +
                "0" + Blanks(11) + "0.00\r\n" + kDoubleRule + Blanks(20) + "ECHO1" +
                kNoSignatures + Blanks(20) + "ECHO2" + kNoSignatures + "Run Complete\r\n",
            ReadFile("REPORT.TXT"));
}

TEST_F(TrafficReportTest, EachRunAppendsOneReport) {
  AddArea("ECHO1");
  WriteFile("VARNO.CTL", "");
  AddSignatures("ECHO1", 60);
  WriteTrafficReport(ctx);
  const std::string first = ReadFile("REPORT.TXT");
  ASSERT_NE(std::string::npos,
            first.find(Blanks(20) + "ECHO1" + Blanks(8) + "60" + Blanks(10) + "30" + Blanks(11) +
                       "2.00\r\n"));
  WriteTrafficReport(ctx);
  // Equal halves also show that reporting leaves the signature counts as they were.
  EXPECT_EQ(first + first, ReadFile("REPORT.TXT"));
}

TEST_F(TrafficReportTest, WithoutReportFileTheReportGoesToTheScreen) {
  ctx.settings.reportFile.clear();
  AddArea("ECHO1");
  WriteFile("VARNO.CTL", "");
  WriteTrafficReport(ctx);
  // On the screen lines end in a bare line feed, so kReportHead with its CR LF cannot be used
  // here.
  EXPECT_NE(std::string::npos, Screen().find("\nEcho Mail traffic report for Mon 03/05/07  14:02:33\n\n"));
  EXPECT_NE(std::string::npos, Screen().find(Blanks(20) + "ECHO1" + "    No Message Signatures On File.\nRun Complete\n"));
}

TEST_F(TrafficReportTest, ReportFileThatCannotBeMadeIsLoggedAndSkipped) {
  ctx.settings.reportFile = dir + "missing/REPORT.TXT";
  AddArea("ECHO1");
  WriteFile("VARNO.CTL", "");
  // The report is optional: failing to open it leaves a log entry and the run goes on.
  EXPECT_EQ(0, TerminationOf([&] { WriteTrafficReport(ctx); }));
  auto entries = LogEntries();
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(),
                                     "* Unable to open report file " + dir + "missing/REPORT.TXT"));
}

}  // namespace
