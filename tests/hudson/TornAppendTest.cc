/*
 * Simulates a process that dies at one change to the files after another, and checks that the next
 * open brings the base back to whole messages. A round restores the same saved files, stores
 * messages through a file system that kills the run at a chosen change, and then opens the base
 * with a fresh context. What remains must be the earlier messages plus an unbroken start of the
 * later ones, with matching counters. The rounds run twice, with the fatal write left whole and
 * torn.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageText.h"
#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/HudsonRecords.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "run/MessageRecord.h"
#include "run/ReadSettings.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"

namespace {

struct Message {
  std::int16_t board;
  std::string text;
};

// Message numbers follow the position in these lists, starting at 1. The lengths vary from no
// block to three, so the kill points fall in appends of different shape.
const std::vector<Message> kBefore = {{2, "first\r"}, {3, std::string(400, 'p')}};
// Stored after the last durability point: a kill anywhere in them must lose
// at most the message being written.
const std::vector<Message> kAfter = {{2, std::string(300, 'a')}, {2, ""}, {3, std::string(600, 'c')},
                                     {1, "netmail\r"}, {2, std::string(255, 'e')}};


class TornAppendTest : public BaseFixture {
 protected:
  UnforcedFileSystem unforced{files};

  // Builds a run with its own state over the given file system. Several of them work on the same
  // directory in turn, as separate processes would.
  std::unique_ptr<RunContext> Context(FileSystem& fs) {
    auto run = std::make_unique<RunContext>(Platform{fs, clock, console, userBreak});
    ReadSettings(*run);
    return run;
  }

  static void Store(RunContext& run, const Message& m) {
    ResetMessage(run.message);
    SetFieldText(run.message.header.to, "All");
    SetFieldText(run.message.header.date, "04 Jul 91 18:30:00");
    SetMessageText(run.message.text, m.text);
    StoreMessage(run, m.board);
  }

  // What a board program sees, read from the files alone.
  struct Seen {
    std::size_t messages = 0;
    std::vector<std::int16_t> numbers;
    std::map<int, int> perBoard;
    std::vector<std::string> texts;
  };
  // Reads the four record files without help from the base code. The remainders are checked
  // besides the quotients, because a torn record at the end would vanish in the division.
  Seen Look() {
    Seen seen;
    std::string index = BaseFile("MSGIDX.BBS");
    std::string to = BaseFile("MSGTOIDX.BBS");
    std::string headers = BaseFile("MSGHDR.BBS");
    std::string text = BaseFile("MSGTXT.BBS");
    EXPECT_EQ(0u, index.size() % 3);
    EXPECT_EQ(index.size() / 3, to.size() / 36);
    EXPECT_EQ(0u, to.size() % 36);
    EXPECT_EQ(index.size() / 3, headers.size() / 187);
    EXPECT_EQ(0u, headers.size() % 187);
    seen.messages = index.size() / 3;
    for (std::size_t i = 0; i < seen.messages; ++i) {
      // Both bytes pass through unsigned char, so a low byte of 128 or more does not spread its
      // sign over the high one.
      auto number = static_cast<std::int16_t>(static_cast<unsigned char>(index[3 * i]) |
                                              static_cast<unsigned char>(index[3 * i + 1]) << 8);
      seen.numbers.push_back(number);
      ++seen.perBoard[static_cast<unsigned char>(index[3 * i + 2])];
      HudsonHeader h;
      DecodeHudsonHeader(std::span(reinterpret_cast<const std::uint8_t*>(headers.data()) + 187 * i, 187), h);
      EXPECT_EQ(number, h.msgNumber);
      // A header may not name blocks past the end of the text file, so the text has to be on disk
      // before its header counts.
      EXPECT_LE((h.startBlock + static_cast<std::size_t>(h.blockCount)) * 256, text.size()) << "message " << number;
      std::string body;
      for (int b = 0; b < h.blockCount; ++b) {
        std::size_t at = (h.startBlock + static_cast<std::size_t>(b)) * 256;
        body += text.substr(at + 1, static_cast<unsigned char>(text[at]));
      }
      seen.texts.push_back(body);
    }
    return seen;
  }
};

TEST_F(TornAppendTest, KillAfterEveryWriteLeavesAConsistentBase) {
  {
    auto run = Context(files);
    OpenMessageBase(*run);
    for (const Message& m : kBefore) Store(*run, m);
    CommitMessageBase(*run);
    ASSERT_TRUE(CloseMessageBase(*run).ok());
  }
  // The state after a proper commit and close; each round starts from these bytes.
  std::map<std::string, std::string> saved;
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}) {
    saved[name] = BaseFile(name);
  }

  for (bool tear : {false, true}) {
    // The loop needs no upper limit: once killAt lies beyond the last change, the killer does not
    // fire, that round is checked as an undisturbed run, and the break at the end leaves the loop.
    for (int killAt = 1;; ++killAt) {
      SCOPED_TRACE((tear ? "torn write, kill at change " : "kill at change ") + std::to_string(killAt));
      for (const auto& [name, bytes] : saved) WriteBaseFile(name, bytes);
      std::remove(Path("bbs/X.$$$").c_str());

      KillingFileSystem killer(unforced, killAt, tear);
      std::size_t stored = 0;
      {
        auto run = Context(killer);
        // With an empty logFile nothing is logged, so the kill points fall on changes to the base
        // and not on log lines.
        run->run.logFile.clear();
        // The open stands outside the try: opening the intact base must not reach the kill point,
        // or ProcessKilled would leave the test.
        OpenMessageBase(*run);
        try {
          for (const Message& m : kAfter) {
            Store(*run, m);
            ++stored;
          }
        } catch (const ProcessKilled&) {
        }
        for (FileHandle h : {run->base.index, run->base.toIndex, run->base.header, run->base.text, run->base.users}) {
          files.CloseFile(h);  // the process is gone: its files close without a word
        }
      }

      // A fresh run repairs and carries on.
      auto next = Context(unforced);
      ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*next); }));
      Seen seen = Look();
      std::size_t committed = seen.messages - kBefore.size();
      // One more than `stored` is right when the kill came after the message was complete on disk
      // but before Store returned. A kill during the third Store leaves `stored` at 2 and two or
      // three messages in the base.
      EXPECT_TRUE(committed == stored || committed == stored + 1) << committed << " of " << stored;
      std::vector<Message> all = kBefore;
      all.insert(all.end(), kAfter.begin(), kAfter.begin() + static_cast<std::ptrdiff_t>(committed));
      std::map<int, int> perBoard;
      for (std::size_t i = 0; i < seen.messages; ++i) {
        // Numbers must run from 1 without a gap, and the texts must match in order, so a lost
        // message can only be the one being written.
        EXPECT_EQ(static_cast<std::int16_t>(i + 1), seen.numbers[i]);
        EXPECT_EQ(all[i].text, seen.texts[i]) << "message " << i + 1;
        ++perBoard[all[i].board];
      }
      const HudsonInfo& info = next->base.info;
      EXPECT_EQ(static_cast<std::int16_t>(seen.messages), info.highMsg);
      EXPECT_EQ(static_cast<std::int16_t>(seen.messages), info.totalMsgs);
      for (int b = 1; b <= 3; ++b) EXPECT_EQ(perBoard[b], info.boardCount[static_cast<std::size_t>(b - 1)]) << b;

      // Storing once more shows that the repaired base can grow: the new message must take the
      // next number and its text must not run into remains of the torn one.
      Store(*next, {3, std::string(700, 'n')});
      ASSERT_TRUE(CloseMessageBase(*next).ok());
      Seen after = Look();
      ASSERT_EQ(seen.messages + 1, after.messages);
      EXPECT_EQ(static_cast<std::int16_t>(after.messages), after.numbers.back());
      EXPECT_EQ(std::string(700, 'n'), after.texts.back());
      HudsonInfo onDisk;
      std::string bytes = BaseFile("MSGINFO.BBS");
      DecodeHudsonInfo(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), onDisk);
      EXPECT_EQ(static_cast<std::int16_t>(after.messages), onDisk.highMsg);
      // perBoard was counted before the extra message, which went to board 3, hence the 1 added
      // here.
      EXPECT_EQ(perBoard[3] + 1, onDisk.boardCount[2]);

      if (!killer.killed()) break;
    }
  }
}

}  // namespace
