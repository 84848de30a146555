/*
 * Reads netmail files built by hand into ctx.message and checks the decoded fields, then encodes
 * or writes that message again and compares the result with the expected bytes. ctx.message is the
 * state shared by all steps: the helper Write and the encoder take whatever the last Read left
 * there, so a test that writes has to read a file first. WriteFile and ReadFile take names
 * relative to the test directory, while Read wants the full path with dir in front.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Address.h"
#include "msgfile/MessageDirectory.h"
#include "msgfile/MessageFile.h"
#include "support/LinkText.h"
#include "support/MailMaker.h"
#include "run/Log.h"
#include "support/TossNode.h"

namespace {

class MessageFileTest : public TossNodeFixture {
 protected:
  MessageFileTest() { StartUpIn(ctx, {}); }

  // Netmail from 1:100/5.3 to us, as an editor or a mailer writes it.
  TestMail Netmail() {
    TestMail mail;
    mail.origin = {1, 100, 5, 3};
    mail.destination = {2, 250, 10, 0};
    mail.attribute = 0x0101;  // private, local
    return mail;
  }
  // Decodes into ctx.message and overwrites what it held, so a second Read in a test shows what is
  // on disk and not what was in memory.
  MessageFileRead Read(const std::string& path) {
    return ReadMessageFile(ctx.files(), ctx.settings, ctx.areas, path, ctx.message);
  }
  // Returns the number given to the new message, which also names the file (1 gives 1.MSG), or 0
  // when no file was written.
  std::int16_t Write(const std::string& directory, std::int16_t& highest, const std::string& label) {
    RunLog log(ctx);
    FileSystem& files = ctx.files();
    MessageDirectoryHandle handle{files, ctx.settings, ctx.platform.clock, log,
                                  [](const std::string&, std::int64_t) {}, {}};
    return WriteCopyToMessageDirectory(handle, directory, highest, CopyOf(ctx.message), true, label);
  }
};

TEST_F(MessageFileTest, ReadsHandMadeFile) {
  WriteFile("mail/3.MSG", MessageFileOf(Netmail()));
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "mail/3.MSG"));
  const MessageRecord& m = ctx.message;
  EXPECT_EQ("Joe Sender", FieldText(m.header.from));
  EXPECT_EQ("Jane Sysop", FieldText(m.header.to));
  EXPECT_EQ("Hello", FieldText(m.header.subject));
  EXPECT_EQ(0x0101, m.header.attribute);
  EXPECT_EQ("1:100/5.3", LinkText(m.origin));
  EXPECT_EQ("2:250/10.0", LinkText(m.destination));
  EXPECT_EQ("Hello there\r", std::string(m.text.view()));  // INTL and FMPT taken out
  EXPECT_TRUE(m.areaTag.empty());
}

TEST_F(MessageFileTest, WritesTheHeaderFieldByFieldAndTheBody) {
  WriteFile("mail/3.MSG", MessageFileOf(Netmail()));
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "mail/3.MSG"));
  // Non-zero on purpose: the expected header below has 0 for cost, reply-to and next reply, so
  // these values must not reach the file.
  ctx.message.header.cost = 77;
  ctx.message.header.replyTo = 5;
  ctx.message.header.nextReply = 6;
  std::vector<std::uint8_t> bytes;
  EncodeMessageFile(ctx.settings, ctx.platform.clock, CopyOf(ctx.message), true, bytes);
  std::string file(bytes.begin(), bytes.end());

  // The text must not be longer than width, because the unsigned subtraction would wrap around.
  auto field = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), '\0'); };
  // Text fields of 36 + 36 + 72 + 20 bytes and 13 words of two bytes make the 190-byte header.
  // Dates are packed DOS style, date word first: 27 is 2007 - 1980, and 16 in the arrival time
  // stands for 32 seconds. The literal is split before FMPT because F is a hex digit and would be
  // taken into the \x01 escape.
  std::string expected = field("Joe Sender", 36) + field("Jane Sysop", 36) + field("Hello", 72) +
                         field(std::string(reinterpret_cast<const char*>(ctx.message.header.date.data())), 20) +
                         Word(0) + Word(10) + Word(5) + Word(0) + Word(100) + Word(250) +
                         Word((27 << 9) | (3 << 5) | 5) + Word(10 << 11) +          // written 05 Mar 07 10:00:00
                         Word((27 << 9) | (3 << 5) | 5) + Word((14 << 11) | (2 << 5) | 16) +  // arrived: the clock
                         Word(0) + Word(0x0101) + Word(0) +
                         "\x01INTL 2:250/10 1:100/5\r\x01" "FMPT 3\rHello there\r" + std::string(1, '\0');
  EXPECT_EQ(expected, file);
}

TEST_F(MessageFileTest, TextEndsAtItsFirstNul) {
  TestMail mail = Netmail();
  mail.text = "Hello\r";
  // An INTL line behind the NUL is not part of the message.
  WriteFile("mail/4.MSG", MessageFileOf(mail) + "\x01INTL 9:9/9 9:9/8\rjunk");
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "mail/4.MSG"));
  EXPECT_EQ("Hello\r", std::string(ctx.message.text.view()));
  EXPECT_EQ("1:100/5.3", LinkText(ctx.message.origin));
}

TEST_F(MessageFileTest, SizesAtTheBufferEdgeAndShortFiles) {
  // Only the 190 header bytes are kept, so each case supplies all of its text, without a closing
  // NUL.
  std::string head = MessageFileOf(Netmail()).substr(0, 190);
  const struct {
    const char* name;
    std::size_t textBytes;
    MessageFileRead expected;
  } kCases[] = {
      {"text fills the buffer", 15360, MessageFileRead::Read},
      {"one byte more", 15361, MessageFileRead::TooLarge},
      {"no text", 0, MessageFileRead::Read},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("mail/5.MSG", head + std::string(c.textBytes, 'x'));
    EXPECT_EQ(c.expected, Read(dir + "mail/5.MSG"));
    // A refused file must leave the text length at 0, not a length from the round before.
    EXPECT_EQ(c.expected == MessageFileRead::Read ? c.textBytes : 0u, ctx.message.text.length);
  }
  // One byte less than a header is Short, while exactly 190 bytes is a valid message without text.
  WriteFile("mail/6.MSG", head.substr(0, 189));
  EXPECT_EQ(MessageFileRead::Short, Read(dir + "mail/6.MSG"));
  EXPECT_EQ(MessageFileRead::Missing, Read(dir + "mail/7.MSG"));
}

TEST_F(MessageFileTest, WrittenFileReadsBackAsTheSameMessage) {
  TestMail mail = Netmail();
  mail.destination = {2, 250, 30, 4};
  mail.subject = std::string(80, 'S');  // longer than the field
  // Stored outside mail/, so that the copy written there gets number 1.
  WriteFile("in/x.MSG", MessageFileOf(mail));
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "in/x.MSG"));
  std::int16_t highest = 0;
  std::int16_t number = Write(ctx.settings.mailPath, highest, "Net Mail");
  EXPECT_EQ(1, number);
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "mail/1.MSG"));
  EXPECT_EQ("2:250/30.4", LinkText(ctx.message.destination));
  EXPECT_EQ("1:100/5.3", LinkText(ctx.message.origin));
  EXPECT_EQ(std::string(71, 'S'), FieldText(ctx.message.header.subject));
  // The subject starts at 36 + 36 = 72, and byte 71 of its 72 must stay NUL: 80 characters are cut
  // to 71.
  EXPECT_EQ('\0', ReadFile("mail/1.MSG")[72 + 71]);
  EXPECT_EQ("Hello there\r", std::string(ctx.message.text.view()));
}

TEST_F(MessageFileTest, UnsetDirectoryKillsTheMessage) {
  WriteFile("mail/3.MSG", MessageFileOf(Netmail()));
  ASSERT_EQ(MessageFileRead::Read, Read(dir + "mail/3.MSG"));
  std::int16_t highest = 0;
  // An empty directory name means there is nowhere to write: the result is 0 and the screen
  // reports the message as killed.
  EXPECT_EQ(0, Write("", highest, "Duplicate Messages"));
  EXPECT_NE(std::string::npos, Screen().find(" - Killed"));
}

}  // namespace
