/*
 * Checks that message files are numbered, written and replaced without losing an existing message,
 * even when a write fails or the process dies midway. WriteNewMessageFile works through a
 * MessageDirectoryHandle, which bundles file system, settings, clock, log and a disk-space guard,
 * and it keeps the caller's `highest` up to date. Handle builds one from a run, while the last
 * test builds one by hand to show that no run is needed. File systems that fail or stop on purpose
 * wrap the fixture's own, and the results are then read back through the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "msgfile/MessageDirectory.h"
#include "msgfile/MessageFile.h"
#include "platform/PosixFileSystem.h"
#include "run/DiskSpace.h"
#include "run/Log.h"
#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/RunFixture.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class MessageDirectoryTest : public RunFixture {
 protected:
  // The path ends in a separator: the tests append names such as "7.MSG" to it directly.
  MessageDirectoryTest() { mail = MakeDir("mail"); }
  // The handle a run builds: its file system, its log, its disk-space guard.
  MessageDirectoryHandle Handle(RunContext& run) {
    // The log is kept in the fixture, because the handle is a temporary in most tests and doesn't
    // own it.
    logs.push_back(std::make_unique<RunLog>(run));
    FileSystem& files = run.files();
    // The guard captures `run` by reference, so the run must outlive the handle.
    return MessageDirectoryHandle{files, run.settings, run.platform.clock, *logs.back(),
                                  [&run](const std::string& directory, std::int64_t bytes) {
                                    EnsureRoomFor(run, directory, bytes);
                                  },
                                  {}};
  }
  std::string mail;
  // Held by pointer so that a log stays at its address when the vector grows.
  std::vector<std::unique_ptr<RunLog>> logs;
};

TEST_F(MessageDirectoryTest, NewFilesAreNumberedAboveTheHighest) {
  // Goes in as the highest number known and comes back as the one just used, so the second call
  // goes on from 5 to 6.
  std::int16_t highest = 4;
  EXPECT_EQ(5, WriteNewMessageFile(Handle(ctx), mail, highest, Bytes("five")));
  EXPECT_EQ(6, WriteNewMessageFile(Handle(ctx), mail, highest, Bytes("six")));
  EXPECT_EQ(6, highest);
  EXPECT_EQ("five", ReadFile("mail/5.MSG"));
  EXPECT_EQ("six", ReadFile("mail/6.MSG"));
}

TEST_F(MessageDirectoryTest, TakenNumberMovesAboveTheDirectorysHighestAndKeepsTheOldFile) {
  WriteFile("mail/3.msg", "someone else's");
  WriteFile("mail/9.MSG", "a mailer's");
  // The first try is number 3, which is taken, though its name is in lower case. The next number
  // comes from the directory's highest, 9 + 1 = 10, and not from trying 4.
  std::int16_t highest = 2;  // counted before the mailer wrote 3 and 9
  EXPECT_EQ(10, WriteNewMessageFile(Handle(ctx), mail, highest, Bytes("ours")));
  EXPECT_EQ("someone else's", ReadFile("mail/3.msg"));
  EXPECT_EQ("a mailer's", ReadFile("mail/9.MSG"));
  EXPECT_EQ("ours", ReadFile("mail/10.MSG"));
  EXPECT_EQ(10, highest);
}

TEST_F(MessageDirectoryTest, PastTheLastNumberStopsAtLevelThreeBeforeWriting) {
  // 32767 is the largest std::int16_t. One more would wrap to -32768, which is why no file of that
  // name may appear below.
  std::int16_t highest = 32767;
  EXPECT_EQ(210, TerminationOf([&] { WriteNewMessageFile(Handle(ctx), mail, highest, Bytes("x")); }));
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ("# Message directory " + mail + " has no number left above 32767", LogEntries().back());
  EXPECT_FALSE(FileThere("mail/-32768.MSG"));

  WriteFile("mail/32767.MSG", "last");
  // 32767 still looks free from here, but the file exists. The directory's highest is then 32767
  // too, so this ends the same way and must leave that file alone.
  highest = 32766;
  EXPECT_EQ(210, TerminationOf([&] { WriteNewMessageFile(Handle(ctx), mail, highest, Bytes("x")); }));
  EXPECT_EQ("last", ReadFile("mail/32767.MSG"));
}

TEST_F(MessageDirectoryTest, FailedWriteLeavesNoFile) {
  FailingWriteFileSystem failing(files, 1);
  RunContext broken(Platform{failing, clock, console, userBreak});
  broken.run.logFile = ctx.run.logFile;
  std::int16_t highest = 0;
  EXPECT_EQ(101, TerminationOf([&] { WriteNewMessageFile(Handle(broken), mail, highest, Bytes("x")); }));
  EXPECT_FALSE(FileThere("mail/1.MSG"));
  // The number counts as used only once the file is written, so the next message can still take 1.
  EXPECT_EQ(0, highest);
}

TEST_F(MessageDirectoryTest, RewriteReplacesThroughATemporaryFile) {
  WriteFile("mail/7.MSG", "old content that is longer");
  // With 0 this file system only records the changes and stops at none, so no ProcessKilled has to
  // be caught here.
  KillingFileSystem watching(files, 0);
  RunContext watched(Platform{watching, clock, console, userBreak});
  RewriteMessageFile(watched.files(), mail + "7.MSG", Bytes("new"));
  EXPECT_EQ("new", ReadFile("mail/7.MSG"));
  EXPECT_FALSE(FileThere("mail/7.TMP"));
  for (const std::string& change : watching.log()) EXPECT_EQ(std::string::npos, change.find("7.MSG")) << change;

  // Dying at each step leaves either the old or the new message.
  for (int killAt = 1; killAt <= 3; ++killAt) {
    // An earlier round may have got as far as the new content, so the old message is put back each
    // time.
    WriteFile("mail/7.MSG", "old");
    KillingFileSystem killing(files, killAt);
    RunContext dying(Platform{killing, clock, console, userBreak});
    // The exception stands for the death of the process: whatever is on disk at that moment is
    // what the next start would find.
    try {
      RewriteMessageFile(dying.files(), mail + "7.MSG", Bytes("new"));
    } catch (const ProcessKilled&) {
    }
    std::string left = ReadFile("mail/7.MSG");
    EXPECT_TRUE(left == "old" || left == "new") << "kill at " << killAt << ": " << left;
  }
}

// A message directory through a handle of its own, with no run: the guard
// is the test's, the fatal line goes to the test's log.
TEST_F(MessageDirectoryTest, OpensWithItsOwnHandleAndNoRun) {
  // Stores the level in front of the text, so a test can check both in one string. The third
  // argument is dropped.
  class CollectedLog : public LogSink {
   public:
    void Line(int level, const std::string& text, bool) override { lines.push_back(std::to_string(level) + " " + text); }
    std::vector<std::string> lines;
  } log;
  PosixFileSystem own;
  RunSettings settings;
  FixedClock fixed;
  std::vector<std::string> guarded;
  // The guard only notes what it was asked for. "one" has three bytes, so the list must hold the
  // directory with " 3" once.
  MessageDirectoryHandle handle{own, settings, fixed, log, [&](const std::string& directory, std::int64_t bytes) {
    guarded.push_back(directory + " " + std::to_string(bytes));
  }, {}};
  std::int16_t highest = 0;
  EXPECT_EQ(1, WriteNewMessageFile(handle, mail, highest, Bytes("one")));
  EXPECT_EQ("one", ReadFile("mail/1.MSG"));
  EXPECT_EQ(std::vector<std::string>{mail + " 3"}, guarded);
  RewriteMessageFile(own, mail + "1.MSG", Bytes("two"));
  EXPECT_EQ("two", ReadFile("mail/1.MSG"));

  // A message read and written again, with the settings and areas alone.
  TestMail netmail;
  netmail.subject = "Alone";
  WriteFile("mail/2.MSG", MessageFileOf(netmail));
  AreaList areas;
  auto message = std::make_unique<MessageRecord>();
  ASSERT_EQ(MessageFileRead::Read, ReadMessageFile(own, settings, areas, mail + "2.MSG", *message));
  // The fixture wrote 2.MSG, not the handle, so `highest` still says 1 and is moved on by hand.
  // The copy then gets number 3.
  highest = 2;
  EXPECT_EQ(3, WriteCopyToMessageDirectory(handle, mail, highest, CopyOf(*message), true, "Net Mail"));
  ASSERT_EQ(MessageFileRead::Read, ReadMessageFile(own, settings, areas, mail + "3.MSG", *message));
  EXPECT_EQ("Alone", FieldText(message->header.subject));
  EXPECT_EQ("6  - Tossed [Net Mail] 3.MSG", log.lines.back());
  // Cleared so that the last check can compare the whole log and prove that the fatal line came
  // exactly once.
  log.lines.clear();

  highest = 32767;
  EXPECT_EQ(210, TerminationOf([&] { WriteNewMessageFile(handle, mail, highest, Bytes("x")); }));
  EXPECT_EQ(std::vector<std::string>{"3 Message directory " + mail + " has no number left above 32767"}, log.lines);
}

}  // namespace
