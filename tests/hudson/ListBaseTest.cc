/*
 * Stores three messages on three boards, closes the base and compares what a separate listing
 * program prints with an exact text. Because the expected rows come from another reader of the
 * record layouts, a mistake shared by our own writer and reader would still show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/MessageText.h"
#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "run/MessageRecord.h"
#include "run/PointNetMap.h"
#include "run/StoredMessage.h"
#include "support/ProcessRunner.h"

namespace {

// tools/list-base reads a base through its record layouts alone, as the
// board software does: what we store must list correctly there.
class ListBaseTest : public BaseFixture {};

TEST_F(ListBaseTest, AnImportedBaseListsItsMessages) {
  if (!std::filesystem::exists("/usr/bin/python3")) {
    // Without python3 the test is skipped; with VARNO_REQUIRE_PEERS set a failure is recorded
    // first, so the gap cannot pass unnoticed.
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "python3 is not installed";
    GTEST_SKIP() << "python3 is not installed";
  }
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(ctx); }));
  const std::string longSubject(80, 's');  // the 72-byte field keeps 71
  const struct {
    std::int16_t board;
    const char* from;
    const char* to;
    const char* subject;
    const char* date;
    std::size_t length;
  } kMessages[] = {
      {2, "john doe", "all", "first echo", "04 Jul 91 18:30:00", 600},
      {1, "PETER PAN", "SYSOP", "hello", "31 Dec 1999 23:59:58", 0},
      {3, "a", "b", longSubject.c_str(), "01 Jan 07 00:00:00", 255},
  };
  for (const auto& m : kMessages) {
    ResetMessage(ctx.message);
    SetFieldText(ctx.message.header.from, m.from);
    SetFieldText(ctx.message.header.to, m.to);
    SetFieldText(ctx.message.header.subject, m.subject);
    SetFieldText(ctx.message.header.date, m.date);
    SetMessageText(ctx.message.text, std::string(m.length, 'x'));
    ctx.message.destination = MakeAddress(2, 250, 10, 0, 0);
    StoreMessage(ctx, m.board);
  }
  // The base is closed first because the lister is another process and sees what has reached the
  // files.
  ASSERT_TRUE(CloseMessageBase(ctx).ok());

  ProcessResult listed = RunProgram(VARNO_SOURCE_DIR "/tools/list-base", {dir + "bbs"}, dir);
  EXPECT_EQ(0, listed.exitCode);
  // A row holds board, number, sender, addressee, subject, date and text length. "31 Dec 1999
  // 23:59:58" comes out as 12-31-99 23:59, SYSOP as the configured sysop name, and 600 characters
  // spread over three blocks count as 600.
  EXPECT_EQ("MSGINFO low 0 high 3 total 3 boards 1:1 2:1 3:1\n"
            "  2     1 John Doe | All | First Echo | 07-04-91 18:30 | 600\n"
            "  1     2 Peter Pan | Jane Sysop | Hello | 12-31-99 23:59 | 0\n"
            "  3     3 A | B | S" + std::string(70, 's') + " | 01-01-07 00:00 | 255\n",
            listed.output);
}

}  // namespace
