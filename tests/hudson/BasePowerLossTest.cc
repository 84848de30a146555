/*
 * Cuts the power at each change in turn while six messages are imported, and checks what the
 * simulated disk still holds. Toss does the import, CheckInfoNotAhead reads the raw files without
 * the code that opens a base, and then a new run opens the result on the plain file system. One
 * test uses a disk that loses whatever was not forced, the other a disk that also reorders writes.
 * The rule behind both is that MSGINFO.BBS may lag behind the records but must not run ahead of
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/PowerLossFileSystem.h"
#include "support/SampleNode.h"

namespace {

// Length and letter both depend on n, from 350 times 'b' for message 1 to 1100 times 'g' for
// message 6, so a shortened text or that of another message does not match. Each text needs more
// than one block.
std::string TextOf(int n) { return std::string(static_cast<std::size_t>(200 + 150 * n), static_cast<char>('a' + n)); }

class BasePowerLossTest : public BaseFixture {
 protected:
  // Imports messages 1..6 with durability points after the third and the
  // fifth, through `disk`.
  void Toss(FileSystem& disk) {
    RunContext run(Platform{disk, clock, console, userBreak});
    ReadSettings(run);
    OpenMessageBase(run);
    for (int n = 1; n <= 6; ++n) {
      ResetMessage(run.message);
      SetFieldText(run.message.header.to, "All");
      SetFieldText(run.message.header.date, "04 Jul 91 18:30:00");
      SetMessageText(run.message.text, TextOf(n));
      // Odd messages go to board 3 and even ones to board 2.
      StoreMessage(run, static_cast<std::int16_t>(2 + n % 2));
      if (n == 3 || n == 5) CommitMessageBase(run);
    }
    // A power cut leaves this method as a ProcessKilled exception, so the commits still due and
    // this close are then skipped.
    CloseMessageBase(run);
  }

  // MSGINFO.BBS as the disk holds it never counts a message whose records
  // and text are not all there.
  void CheckInfoNotAhead(const std::string& trace) {
    std::string infoBytes = BaseFile("MSGINFO.BBS");
    HudsonInfo info;
    // A failed ASSERT ends only this helper; the calling test goes on with its next step.
    ASSERT_TRUE(DecodeHudsonInfo(std::span(reinterpret_cast<const std::uint8_t*>(infoBytes.data()), infoBytes.size()),
                                 info))
        << trace;
    std::string index = BaseFile("MSGIDX.BBS");
    std::string to = BaseFile("MSGTOIDX.BBS");
    std::string headers = BaseFile("MSGHDR.BBS");
    std::string text = BaseFile("MSGTXT.BBS");
    // A message counts only if its record is whole in all three files: 4 index records, 4 to-index
    // records and 3 headers give 3.
    std::size_t whole = std::min({index.size() / 3, to.size() / 36, headers.size() / 187});
    ASSERT_LE(static_cast<std::size_t>(info.highMsg), whole) << trace;
    // Nothing is deleted in these tests and numbering starts at 1, so the highest number equals
    // the total.
    EXPECT_EQ(info.highMsg, info.totalMsgs) << trace;
    for (int n = 1; n <= info.highMsg; ++n) {
      HudsonHeader h;
      DecodeHudsonHeader(std::span(reinterpret_cast<const std::uint8_t*>(headers.data()) + 187 * (n - 1), 187), h);
      EXPECT_EQ(n, h.msgNumber) << trace;
      std::string body;
      for (int b = 0; b < h.blockCount; ++b) {
        std::size_t at = (h.startBlock + static_cast<std::size_t>(b)) * 256;
        // Stopping at the end of the file leaves the body short, so the comparison below reports
        // the missing text and substr is not called past the end.
        if (at + 256 > text.size()) break;
        body += text.substr(at + 1, static_cast<unsigned char>(text[at]));
      }
      EXPECT_EQ(TextOf(n), body) << trace << ", message " << n;
    }
  }
};

TEST_F(BasePowerLossTest, DropOfEverythingUnforcedComesBackAtADurabilityPoint) {
  for (int cutAt = 1;; ++cutAt) {
    std::string trace = "power cut at change " + std::to_string(cutAt);
    WriteEmptyBase(dir + "bbs/");
    // Each round starts from an empty base without X.$$$, so nothing from the round before carries
    // over.
    std::remove(Path("bbs/X.$$$").c_str());
    PowerLossFileSystem disk(files);
    disk.CutPowerAt(cutAt);
    try {
      Toss(disk);
    } catch (const ProcessKilled&) {
    }
    bool wasCut = disk.cut();
    disk.LosePower();
    CheckInfoNotAhead(trace);
    // Only whole durability points survive: 0, 3 or 5 messages, or all 6.
    std::size_t messages = BaseFile("MSGIDX.BBS").size() / 3;
    EXPECT_TRUE(messages == 0 || messages == 3 || messages == 5 || messages == 6) << trace << ": " << messages;
    auto next = ContextOn(files);
    EXPECT_EQ(0, TerminationOf([&] { OpenMessageBase(*next); })) << trace;
    // After the open the counter must match the index records that survived the power loss, so
    // nothing is dropped and nothing is counted beyond them.
    EXPECT_EQ(static_cast<std::int16_t>(messages), next->base.info.highMsg) << trace;
    CloseMessageBase(*next);
    // Once cutAt lies beyond the last change, Toss runs to its end. That round is still checked in
    // full before the loop stops.
    if (!wasCut) break;
  }
}

TEST_F(BasePowerLossTest, DiskThatReordersWritesNeverHoldsTheInfoAhead) {
  // Each seed goes through all cut positions again. The trace names both numbers, so a failing
  // round can be repeated alone.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    for (int cutAt = 1;; ++cutAt) {
      std::string trace = "seed " + std::to_string(seed) + ", power cut at change " + std::to_string(cutAt);
      WriteEmptyBase(dir + "bbs/");
      std::remove(Path("bbs/X.$$$").c_str());
      ReorderingPowerLossFileSystem disk(files, seed);
      disk.CutPowerAt(cutAt);
      try {
        Toss(disk);
      } catch (const ProcessKilled&) {
      }
      bool wasCut = disk.cut();
      disk.LosePower();
      CheckInfoNotAhead(trace);
      // The next run keeps what is whole and carries on.
      auto next = ContextOn(files);
      // Any number of whole messages may be left here, so the test does not expect a fixed count,
      // only that the base opens.
      ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*next); })) << trace << ": " << LogEntries().back();
      ASSERT_TRUE(CloseMessageBase(*next).ok());
      // Opening may have cut files and raised the counters, and the close writes them back, so the
      // same rule is checked again on the repaired files.
      CheckInfoNotAhead(trace + ", after the repair");
      EXPECT_EQ(BaseFile("MSGIDX.BBS").size() / 3, BaseFile("MSGHDR.BBS").size() / 187) << trace;
      if (!wasCut) break;
    }
  }
}

}  // namespace
