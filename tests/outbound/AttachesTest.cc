/*
 * Follows the file names in a netmail subject on their way into a link's flow file or request
 * file. The subject is split at blanks, each name is checked, accepted ones become lines in the
 * outbound, and the subject is rewritten to the names that were sent. How strict the check is
 * depends on whether the mail came from a remote system or originated here. The last tests go
 * through OutboundAttachedFiles, which takes its subject from ctx.message.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "outbound/AnnounceFile.h"
#include "outbound/Attaches.h"
#include "outbound/OutboundFixture.h"

namespace {

using Texts = std::vector<std::string>;

class AttachesTest : public OutboundFixture {
 protected:
  // The link is 2:250/20, so its files are named 00FA0014 (250 and 20 in hex). The two files in
  // in/ are the ones a remote subject can name with success.
  AttachesTest() {
    ctx.settings.ommmMode = true;
    to.zone = 2;
    to.net = 250;
    to.node = 20;
    WriteFile("in/A.ZIP", "a");
    WriteFile("in/b.arc", "b");
  }
  // Returns the subject as SendAttachedFiles left it: the array is changed in place.
  std::string Send(const std::string& subjectText, bool fromRemote) {
    std::array<std::uint8_t, kSubjectBytes> subject{};
    SetFieldText(subject, subjectText);
    SendAttachedFiles(ctx, to, subject, 0, fromRemote);
    return FieldText(subject);
  }
  LinkEntry to;
};

// What a remote sender may name, and what of it reaches the flow file.
TEST_F(AttachesTest, RemoteAttachTable) {
  // Paths, drive letters, leading flow file markers, control characters and missing files are all
  // refused. A refused name is only left out; the last row shows that the names around it still
  // go.
  const struct { const char* subject; const char* sent; } kCases[] = {
      {"A.ZIP", "A.ZIP"},
      {"  A.ZIP   b.arc ", "A.ZIP b.arc"},
      {"a.zip", "a.zip"},  // found whatever its case
      {"/etc/passwd", ""},
      {"../VARNO.CTL", ""},
      {"..", ""},
      {"C:\\UP\\A.ZIP", ""},
      {"#A.ZIP", ""},
      {"^A.ZIP", ""},
      {"-A.ZIP", ""},
      {"~A.ZIP", ""},
      {"!A.ZIP", ""},
      {"@A.ZIP", ""},
      {"A.\x01ZIP", ""},
      {"missing.zip", ""},
      {"A.ZIP /etc/shadow b.arc", "A.ZIP b.arc"},
  };
  for (const auto& c : kCases) {
    // Lines are appended, so the flow file of the row before has to go first.
    std::filesystem::remove(Path("out/00FA0014.FLO"));
    std::string rewritten = Send(c.subject, true);
    std::string expectedFlow, expectedSubject;
    std::string sent = c.sent;
    // Builds both expectations from the sent names: "A.ZIP b.arc" gives two flow lines with the
    // inbound path in front, and the subject "A.ZIP b.arc " with a blank behind each name. An
    // empty text skips the loop and expects nothing.
    for (std::size_t start = 0; !sent.empty() && start <= sent.size();) {
      std::size_t blank = sent.find(' ', start);
      std::string name = sent.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
      expectedFlow += in + name + "\r\n";
      expectedSubject += name + " ";
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    EXPECT_EQ(ReadFile("out/00FA0014.FLO"), expectedFlow) << c.subject;
    EXPECT_EQ(rewritten, expectedSubject) << c.subject;
  }
  EXPECT_FALSE(FileThere("out/00fa0014.bsy"));
}

TEST_F(AttachesTest, LocalPathsAreTrustedButNotFlowCommands) {
  // A local path may lie outside the inbound and goes into the flow file whole, while the subject
  // keeps only the bare name. The name starting with # is dropped, since a mailer would read that
  // character as an instruction.
  EXPECT_EQ(Send("/srv/files/up/x.zip b.arc #/etc/passwd", false), "x.zip b.arc ");
  EXPECT_EQ(ReadFile("out/00FA0014.FLO"), "/srv/files/up/x.zip\r\n" + in + "b.arc\r\n");
}

TEST_F(AttachesTest, RewrittenSubjectKeepsItsNul) {
  std::string names;
  // Each name with its blank takes 10 characters, so seven make 70 and Z is the 71st. The 72nd
  // byte must remain the NUL.
  for (int i = 0; i < 7; ++i) {
    std::string name = "file" + std::to_string(i) + ".zip";
    WriteFile("in/" + name, "x");
    names += name + " ";
  }
  WriteFile("in/Z", "x");
  names += "Z";  // 71 characters: the blank behind Z has no room
  std::string rewritten = Send(names, true);
  EXPECT_EQ(rewritten, names);
  EXPECT_EQ(ReadFile("out/00FA0014.FLO").find(in + "Z\r\n") != std::string::npos, true);
}

TEST_F(AttachesTest, RequestsWithPasswordsGoToTheZonesRequestFile) {
  to.zone = 3;
  to.net = 100;
  to.node = 5;
  WriteFile("out.003/00640005.REQ", "OLD");  // last line without its line end
  std::array<std::uint8_t, kSubjectBytes> subject{};
  SetFieldText(subject, "X !secret  Y");
  EXPECT_TRUE(WriteFileRequest(ctx, to, subject));
  // A word starting with ! is a password and stays on the line of the file before it. The
  // unfinished OLD line gets its line end first, or X would be glued to it.
  EXPECT_EQ(ReadFile("out.003/00640005.REQ"), "OLD\r\nX !secret\r\nY\r\n");
  SetFieldText(subject, "   ");
  EXPECT_FALSE(WriteFileRequest(ctx, to, subject));
}

// A line the file already holds whole is not given again; anything else
// is appended behind the last line (over a closing ^Z).
TEST_F(AttachesTest, MailerLineGoesInOnceAsAWholeLine) {
  // A match needs the whole line: /up/x.zip.old and the cut-off /up/x.zi do not count, but a last
  // line without a line end does.
  const struct { const char* before; const char* after; } kCases[] = {
      {"", "/up/x.zip\r\n"},
      {"/up/x.zip\r\n", "/up/x.zip\r\n"},
      {"#/out/a.mo0\r\n/up/x.zip", "#/out/a.mo0\r\n/up/x.zip"},
      {"/up/x.zip\n\x1a", "/up/x.zip\n\x1a"},
      {"~/up/x.zip\r\n", "~/up/x.zip\r\n/up/x.zip\r\n"},  // sent already: a new announcement
      {"/up/x.zip.old\r\n", "/up/x.zip.old\r\n/up/x.zip\r\n"},
      {"/a\r\n/up/x.zi", "/a\r\n/up/x.zi\r\n/up/x.zip\r\n"},
      {"/a\x1a", "/a\r\n/up/x.zip\r\n"},
  };
  for (const auto& c : kCases) {
    WriteFile("out/00FA0014.FLO", c.before);
    AppendMailerLine(ctx, Path("out/00FA0014.FLO"), "/up/x.zip");
    EXPECT_EQ(ReadFile("out/00FA0014.FLO"), c.after) << c.before;
  }
}

TEST_F(AttachesTest, HandlerClearsBothRequestBitsOnceWritten) {
  OutboundAttachedFiles handler;
  SetFieldText(ctx.message.header.subject, "FILES");
  // 0x8800 is 0x8000 and 0x0800, the two request bits; the unrelated 0x0001 has to survive.
  ctx.message.header.attribute = 0x8800 | 0x0001;
  handler.WriteFileRequest(ctx, to);
  EXPECT_EQ(ctx.message.header.attribute, 0x0001);
  EXPECT_EQ(ReadFile("out/00FA0014.REQ"), "FILES\r\n");
}

}  // namespace

namespace {

TEST_F(AttachesTest, HandlerTrustsPathsOnlyInMailThatOriginatedHere) {
  OutboundAttachedFiles handler;
  // Origin and flag are varied separately to show that only the flag decides: node 10 is our own
  // address, yet without the flag its path is refused.
  const struct { std::int16_t originNode; bool originatedHere; const char* flow; } kCases[] = {
      {10, true, "/srv/up/x.zip\r\n"},  // the netmail scan, or a file of our netmail directory
      {99, true, "/srv/up/x.zip\r\n"},  // read from MailPath, whatever its origin says
      {99, false, ""},                  // passing through from 2:250/99
      {10, false, ""},                  // from a packet, claiming to be ours
  };
  for (const auto& c : kCases) {
    std::filesystem::remove(Path("out/00FA0014.FLO"));
    ctx.message.origin = LinkEntry{2, 250, c.originNode, 0, 0, false, 0};
    SetFieldText(ctx.message.header.subject, "/srv/up/x.zip");
    handler.SendAttachedFiles(ctx, to, 0, c.originatedHere);
    EXPECT_EQ(ReadFile("out/00FA0014.FLO"), c.flow) << c.originNode << c.originatedHere;
  }
}

}  // namespace
