/*
 * Checks what ArchiveCleanup does with bundles lying in the outbound, and how IsAnnounced finds
 * out whether a file is still waiting to be sent. The outcome for a bundle depends on its day, its
 * size, the mode and whether something announces it: a flow file line in OMMM mode, a message in
 * mail/ in attach mode. Cleanup can also run the archiver itself, to add a waiting packet to an
 * announced bundle.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "msgfile/MessageDirectory.h"
#include "outbound/AttachMessage.h"
#include "outbound/Announcement.h"
#include "outbound/Cleanup.h"
#include "outbound/OutboundFixture.h"

namespace {

class CleanupTest : public OutboundFixture {};

// Today or earlier x size 0 or not x announced or not x OMMM or attach mode.
TEST_F(CleanupTest, BundleTable) {
  // An announced bundle is left alone. Without an announcement, a full one is announced again in
  // OMMM mode; in attach mode it is deleted, or only truncated if it is from today. An empty one
  // goes unless it is from today.
  const struct {
    bool today, empty, announced, ommm;
    const char* expected;  // "kept", "deleted", "truncated", "re-announced"
  } kCases[] = {
      {false, true, false, true, "deleted"},   {false, true, false, false, "deleted"},
      {false, false, false, true, "re-announced"}, {false, false, false, false, "deleted"},
      {true, true, false, true, "kept"},       {true, true, false, false, "kept"},
      {true, false, false, true, "re-announced"}, {true, false, false, false, "truncated"},
      {false, true, true, true, "kept"},       {false, false, true, false, "kept"},
      {true, false, true, true, "kept"},       {true, true, true, false, "kept"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(Path("out"));
    std::filesystem::remove_all(Path("mail"));
    MakeDir("out");
    MakeDir("mail");
    // The mail directory was just emptied, so the highest message number kept in the run has to
    // start again as well.
    ctx.run.netHighMsg = 0;
    ctx.settings.ommmMode = c.ommm;
    std::string name = std::string("out/0000FFF6.") + (c.today ? "MO0" : "SU3");
    std::string content = c.empty ? "" : "bundle";
    WriteFile(name, content);
    if (c.announced && c.ommm) WriteFile("out/00FA0014.FLO", "#" + Path(name) + "\r\n");
    if (c.announced && !c.ommm) WriteAttachMessage(ctx, Path(name), 2, 250, 20, 0);
    // Taken after the setup, so that a later difference can only come from the cleanup. In attach
    // mode there is no flow file and both readings are empty.
    std::string flowBefore = ReadFile("out/00FA0014.FLO");
    ArchiveCleanup(ctx, 1);
    std::string what = std::string(c.today ? "today" : "earlier") + (c.empty ? " empty" : " full") +
                       (c.announced ? " announced" : " not announced") + (c.ommm ? " OMMM" : " attach");
    std::string result;
    // The order matters: a missing file is tested first, since reading it would look like a
    // truncated one.
    if (!FileThere(name)) {
      result = "deleted";
    } else if (ReadFile("out/00FA0014.FLO") != flowBefore) {
      result = "re-announced";
      EXPECT_EQ(ReadFile("out/00FA0014.FLO"), flowBefore + "#" + Path(name) + "\r\n") << what;
    } else if (ReadFile(name) != content) {
      result = ReadFile(name).empty() ? "truncated" : "changed";
    } else {
      result = "kept";
    }
    EXPECT_EQ(result, c.expected) << what;
  }
}

TEST_F(CleanupTest, AnnouncedBundleReceivesTheWaitingPacketOfItsDestination) {
  ctx.settings.ommmMode = true;
  ctx.settings.arcCommand = "arc a %A %F";
  WriteFile("out.003/0000FFF6.SU3", "bundle");  // zone 3: by its directory
  WriteFile("out.003/00FA0014.FLO", "#" + Path("out.003/0000FFF6.SU3") + "\r\n");
  std::string prepared = Prepare(3, 250, 20, 1);
  // Replaces the file by a copy before appending, as some archivers do, so the result has to be
  // picked up by name. The old content "bundle" must already be in the file handed over.
  programs.action = [](const FakeProgramRunner::Call& call) {
    std::filesystem::copy_file(call.arguments[1], call.arguments[1] + ".x");
    std::filesystem::remove(call.arguments[1]);
    std::filesystem::rename(call.arguments[1] + ".x", call.arguments[1]);
    FILE* f = std::fopen(call.arguments[1].c_str(), "ab");
    std::fputs("+packet", f);
    std::fclose(f);
  };
  ArchiveCleanup(ctx, 1);
  EXPECT_EQ(ReadFile("out.003/0000FFF6.SU3"), "bundle+packet");
  EXPECT_FALSE(FileThere("arc/VN_Pkts/" + prepared));
  EXPECT_EQ(LogWith("already").front(), "  File already going to 3:250/20");
}

TEST_F(CleanupTest, IsAnnouncedReadsOnlyHeadersAndNeverTheMessageInHand) {
  WriteAttachMessage(ctx, Path("out/x.PKT"), 2, 250, 20, 1);
  // One byte short of the 190-byte header, so it counts as unreadable.
  WriteFile("mail/5.MSG", std::string(189, 'x'));
  // A marker: the scan must not use ctx.message as its buffer, and the last line checks that this
  // subject is still there.
  SetFieldText(ctx.message.header.subject, "in hand");
  std::uint8_t flavour = 0;
  // A file that cannot be read does not turn a match into a miss...
  EXPECT_EQ(IsAnnounced(ctx, Path("out/X.pkt"), flavour), Announcement::Announced);
  // The flavour is the 1 given to WriteAttachMessage above, and the name matched although its case
  // differs.
  EXPECT_EQ(flavour, 1);
  // ...but it does stop a miss from counting as "sent".
  EXPECT_EQ(IsAnnounced(ctx, Path("out/y.PKT"), flavour), Announcement::Unknown);
  std::filesystem::remove(Path("mail/5.MSG"));
  EXPECT_EQ(IsAnnounced(ctx, Path("out/y.PKT"), flavour), Announcement::NotAnnounced);
  EXPECT_EQ(FieldText(ctx.message.header.subject), "in hand");
}

}  // namespace
