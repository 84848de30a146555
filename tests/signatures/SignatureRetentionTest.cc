/*
 * Runs ReadRetention and CleanSignatures against control files written by each test and checks
 * what remains. A test adds areas, writes VARNO.CTL, fills the signature file where needed and
 * makes the call, so the setup has to come before the call. The cleaning tests compare the
 * complete map of remaining keys and days, which catches a signature wrongly kept as well as one
 * wrongly removed. The later tests cover the new mail list, which ReadRetention also writes, and
 * the codes with which a run ends.
 */
#include "signatures/SignatureRetention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "keyedfile/KeyedFile.h"
#include "signatures/SignatureFixture.h"

namespace {

class SignatureRetentionTest : public SignatureFixture {
 protected:
  bool Logged(const std::string& entry) const {
    auto entries = LogEntries();
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
};

// Each row gives the control text and the days expected for both areas. A tag without a number
// takes the default in force when its line is read: after "RETAIN 10" ECHO1 gets 10, but before it
// ECHO1 stays fixed at 30 while ECHO2 follows the later 10. Without any valid line both keep 30,
// and "$10" is read as hexadecimal, giving 16.
TEST_F(SignatureRetentionTest, RetainLines) {
  AddArea("ECHO1");
  AddArea("ECHO2");
  const struct {
    const char* control;
    int echo1;
    int echo2;
  } kCases[] = {
      {"", 30, 30},
      {"RETAIN 10\r\nRETAIN ECHO1\r\n", 10, 10},
      {"RETAIN ECHO1\r\nRETAIN 10\r\n", 30, 10},
      {"RETAIN ECHO1 5 ; short\r\n", 5, 30},
      {"retain echo1 5\r\n", 5, 30},
      {"RETAIN 7;RETAIN ECHO1 5\r\n", 7, 7},  // all after ";" is comment
      {"; RETAIN ECHO1 5\r\n", 30, 30},
      {"RETAIN\r\nRETAIN ;5\r\n", 30, 30},   // one word
      {"KEEP ECHO1 5\r\n", 30, 30},
      {"RETAIN NOSUCH 5\r\n", 30, 30},
      {"RETAIN 12\r\nRETAIN ECHO2 x5\r\n", 12, 12},  // no number: the default
      {"RETAIN ECHO1 5\r\nRETAIN ECHO1 8\r\n", 8, 30},
      {"RETAIN 0\r\n", 0, 0},
      {"RETAIN -1\r\n", 65535, 65535},  // a word of days, not a negative cutoff
      {"NODE 1:2/3\r\nRETAIN ECHO2 $10\r\n", 30, 16},
  };
  for (const auto& c : kCases) {
    WriteFile("VARNO.CTL", c.control);
    // The areas live through all rows while the settings are read anew, so nothing may carry over
    // from the row before: the row after the one with 7 days expects 30 again.
    RetentionSettings retention = ReadRetention(ctx);
    const AreaEntry& echo1 = *ctx.areas.head;
    const AreaEntry& echo2 = *echo1.next;
    // The rows share these two lines, so the control text is printed to tell which row failed.
    EXPECT_EQ(c.echo1, RetentionDays(retention, echo1)) << c.control;
    EXPECT_EQ(c.echo2, RetentionDays(retention, echo2)) << c.control;
  }
}

// With the default of 30 days the kept range runs from kToday - 30 to kToday + 1, both ends
// included. Signatures 3 and 4 stand on either side of the lower limit, 6 and 7 on either side of
// the upper one.
TEST_F(SignatureRetentionTest, ExpiryByAgeAndFutureDates) {
  AddArea("ECHO1");
  WriteFile("VARNO.CTL", "");
  // Two neighbours expire together because a walk that steps on after a deletion could pass over
  // the second one.
  const struct {
    int n;
    std::int32_t day;
    bool stays;
  } kSignatures[] = {
      {1, kToday - 101, false}, {2, kToday - 100, false},  // adjacent, both expired
      {3, kToday - 31, false},  {4, kToday - 30, true},    {5, kToday, true},
      {6, kToday + 1, true},    {7, kToday + 2, false},    {8, kToday - 40, false},
      {9, kToday - 5, true},
  };
  std::map<std::string, std::int32_t> expected;
  for (const auto& s : kSignatures) {
    AddSignature("ECHO1", s.n, s.day);
    if (s.stays) expected[SignatureKeyOf("ECHO1", s.n)] = s.day;
  }

  CleanSignatures(ctx);

  EXPECT_EQ(expected, AllSignatures());
  EXPECT_TRUE(Logged("  Cleaning Signatures"));
  EXPECT_TRUE(Logged("  Retaining ECHO1 signatures 30 days"));
  EXPECT_TRUE(Logged("  Checking for deleted areas"));
}

TEST_F(SignatureRetentionTest, EachAreaByItsOwnRetention) {
  AddArea("ECHO1");
  AddArea("ECHO2");
  AddArea("ECHO3");
  // ECHO3 is named before the default changes, so it keeps 30 days, while ECHO2 is never named and
  // takes the final 10.
  WriteFile("VARNO.CTL", "RETAIN ECHO1 5\r\nRETAIN ECHO3\r\nRETAIN 10\r\n");
  for (const char* tag : {"ECHO1", "ECHO2", "ECHO3"}) {
    for (int age = 0; age <= 40; ++age) AddSignature(tag, age, kToday - age);
  }

  CleanSignatures(ctx);

  std::map<std::string, std::int32_t> expected;
  const std::pair<const char*, int> kDays[] = {{"ECHO1", 5}, {"ECHO2", 10}, {"ECHO3", 30}};
  for (const auto& [tag, days] : kDays) {
    // The limit itself is kept, so 5 days leave the six ages 0 to 5. Of 41 signatures in each
    // area, 6, 11 and 31 remain.
    for (int age = 0; age <= days; ++age) expected[SignatureKeyOf(tag, age)] = kToday - age;
  }
  EXPECT_EQ(expected, AllSignatures());
  EXPECT_TRUE(Logged("  Retaining ECHO1 signatures 5 days"));
  EXPECT_TRUE(Logged("  Retaining ECHO2 signatures 10 days"));
  EXPECT_TRUE(Logged("  Retaining ECHO3 signatures 30 days"));
}

// Every signature is dated today, so age removes none of them and only the lack of an area entry
// can. ECHO2 and ECHO4 are never added as areas and lose all their signatures.
TEST_F(SignatureRetentionTest, SignaturesOfDeletedAreasGo) {
  AddArea("ECHO1");
  AddArea("ECHO3");
  WriteFile("VARNO.CTL", "");
  std::map<std::string, std::int32_t> expected;
  for (int n = 0; n < 120; ++n) {  // enough to span pages, so removal merges them
    for (const char* tag : {"ECHO1", "ECHO2", "ECHO3", "ECHO4"}) AddSignature(tag, n, kToday);
    expected[SignatureKeyOf("ECHO1", n)] = kToday;
    expected[SignatureKeyOf("ECHO3", n)] = kToday;
  }
  // Keys that no signature has: one too short to carry an area code, and one
  // at the very end of a carried area's range.
  std::int32_t day = kToday;
  std::string shortKey = "A";
  ASSERT_TRUE(InsertKey(ctx.signatures.file, day, shortKey));
  // The first two bytes of a key are its area code. Ten bytes of 0xFF after them sort behind the
  // area's other keys, so this one must stay, which shows that the range is kept up to its last
  // key.
  std::string lastOfArea = SignatureKeyOf("ECHO3", 0).substr(0, 2) + std::string(10, '\xFF');
  ASSERT_TRUE(InsertKey(ctx.signatures.file, day, lastOfArea));
  expected[lastOfArea] = kToday;

  CleanSignatures(ctx);

  EXPECT_EQ(expected, AllSignatures());
}

TEST_F(SignatureRetentionTest, MissingControlFileIsAConfigurationError) {
  AddArea("ECHO1");
  ctx.settings.controlFile = "NOSUCH.CTL";
  EXPECT_EQ(209, TerminationOf([&] { CleanSignatures(ctx); }));
  EXPECT_TRUE(Logged("* Can Not find NOSUCH.CTL!"));
}

TEST_F(SignatureRetentionTest, NewMailListIsWrittenFirstAndFlagsCleared) {
  AddArea("ECHO1", 3, true);
  AddArea("ECHO2", -1, true);  // pass-through: never listed
  AddArea("ECHO3", 4, false);
  AddArea("ECHO4", 5, true);
  WriteFile("VARNO.CTL", "RETAIN ECHO3 5\r\n");
  WriteFile("NEWMAIL.LST", "OLD\r\n");
  ctx.settings.listFile = "NEWMAIL.LST";

  ReadRetention(ctx);

  EXPECT_EQ("OLD\r\nECHO1\r\nECHO4\r\n", ReadFile("NEWMAIL.LST"));
  // ECHO2 is not listed, yet its flag has to be cleared too.
  for (const AreaEntry* a = ctx.areas.head.get(); a != nullptr; a = a->next.get()) {
    EXPECT_FALSE(a->newMail) << a->tag;
  }
  ReadRetention(ctx);  // a second pass, as the traffic report makes, lists nothing
  EXPECT_EQ("OLD\r\nECHO1\r\nECHO4\r\n", ReadFile("NEWMAIL.LST"));
}

TEST_F(SignatureRetentionTest, NewMailListWithoutListFileGoesToTheScreen) {
  AddArea("ECHO1", 3, true);
  AddArea("ECHO2", 4, true);
  WriteFile("VARNO.CTL", "");
  ReadRetention(ctx);
  // No list file is set here, so the tags go to the screen, with bare line feeds instead of the CR
  // LF used in the file.
  EXPECT_EQ("ECHO1\nECHO2\n", Screen());
}

TEST_F(SignatureRetentionTest, UnwritableListFileEndsTheRun) {
  AddArea("ECHO1", 3, true);
  WriteFile("VARNO.CTL", "");
  // The test never creates the directory "missing", so the list cannot be opened there. Unlike an
  // unwritable traffic report, this ends the run.
  ctx.settings.listFile = dir + "missing/NEWMAIL.LST";
  EXPECT_EQ(3, TerminationOf([&] { ReadRetention(ctx); }));
}

}  // namespace
