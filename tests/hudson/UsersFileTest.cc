/*
 * Checks how a message's cost is taken from its writer's credit in USERS.BBS. The arithmetic is
 * tested alone as a table. The other tests lay a sample node with a chosen users file, open its
 * message base and pass the handle to the function under test. They then judge the result by the
 * bytes of the file, the screen or the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "export/LocalBase.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "hudson/UsersFile.h"
#include "run/Log.h"
#include "run/ReadSettings.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

TEST(CreditAfterCost, HeldToTheField) {
  const struct {
    std::int16_t credit, cost, expected;
  } kCases[] = {
      {100, 5, 95},       {100, 0, 100},          {-32700, 100, -32768},  {32700, -100, 32767},
      {5, 10, -5},        {-32768, 32767, -32768}, {32767, -32768, 32767}, {0, -32768, 32767},
  };
  // The difference must be held at the ends of the signed 16-bit range instead of wrapping: -32700
  // - 100 is -32800, which becomes -32768, and 0 - -32768 is 32768, which becomes 32767.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, CreditAfterCost(c.credit, c.cost)) << c.credit << " - " << c.cost;
  }
}

class UsersFileTest : public RunFixture {
 protected:
  // Opens the sample node's base with `users` as USERS.BBS.
  void OpenWith(const std::string& users) {
    // The order matters: the settings come from the node's files, and the base is opened with
    // those settings.
    WriteSampleNode(dir);
    WriteFile("bbs/USERS.BBS", users);
    ReadSettings(ctx);
    OpenMessageBase(ctx);
  }
  ~UsersFileTest() override { CloseMessageBase(ctx); }

  MessageBaseHandle Base() { return RunMessageBase(ctx, log); }

  RunLog log{ctx};
};

TEST_F(UsersFileTest, FirstExactNameIsDebitedAndNothingElseChanges) {
  const std::vector<std::pair<std::string, std::int16_t>> kUsers = {
      {"jane sysop", 50}, {"Jane Sysop", 100}, {"Jane Sysop", 70}, {"Joe", -32700}};
  const std::string before = UsersFile(kUsers);
  const struct {
    const char* name;
    std::int16_t cost;
    bool found;
    std::size_t record;
    std::int16_t credit;
    const char* line;
  } kCases[] = {
      {"Jane Sysop", 5, true, 1, 95, " Debiting Jane Sysop for 5 credits"},
      {"Jane Sysop", 0, true, 1, 100, " Debiting Jane Sysop for 0 credits"},
      {"Joe", 100, true, 3, -32768, " Debiting Joe for 100 credits"},
      {"Jane Sysop", -32700, true, 1, 32767, " Debiting Jane Sysop for -32700 credits"},
      {"Nobody", 5, false, 0, 0, nullptr},
      {"Jane", 5, false, 0, 0, nullptr},
  };
  for (const auto& c : kCases) {
    // Each round lays its own node, so the base left open by the round before is closed first.
    CloseMessageBase(ctx);
    console.Clear();
    OpenWith(before);
    EXPECT_EQ(c.found, DebitWriter(Base(), c.name, c.cost)) << c.name;
    CloseMessageBase(ctx);
    std::string after = ReadFile("bbs/USERS.BBS");
    std::string expected = before;
    if (c.found) {
      // Records are 158 bytes, with the credit at 126 and 127, low byte first. For record 1 that
      // is 1 * 158 + 126 = 284, and a credit of 95 gives the bytes 95 and 0.
      expected[c.record * 158 + 126] = static_cast<char>(c.credit & 0xFF);
      expected[c.record * 158 + 127] = static_cast<char>((c.credit >> 8) & 0xFF);
      EXPECT_NE(std::string::npos, Screen().find(std::string(c.line) + "\n")) << c.name << ": " << Screen();
    } else {
      EXPECT_EQ(std::string::npos, Screen().find("Debiting")) << c.name;
    }
    // Comparing the whole file also shows that the second "Jane Sysop" and the lower-case one keep
    // their credits.
    EXPECT_EQ(expected, after) << c.name << " cost " << c.cost;
  }
}

TEST_F(UsersFileTest, UsersFileOfBrokenRecordsIsNotUsed) {
  // One record and one stray byte make 159 bytes, which 158 does not divide.
  OpenWith(UsersFile({{"Jane Sysop", 100}}) + "x");
  EXPECT_FALSE(UsersFileUsable(Base()));
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ("* " + dir + "bbs/USERS.BBS is not a whole number of 158-byte records: no credits debited",
            LogEntries().back());
}

TEST_F(UsersFileTest, WholeUsersFileIsUsed) {
  OpenWith(UsersFile({{"Jane Sysop", 100}}));
  EXPECT_TRUE(UsersFileUsable(Base()));
}

}  // namespace
