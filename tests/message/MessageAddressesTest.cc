/*
 * Checks how a message's origin and destination are worked out from its header, its kludge lines
 * and our own addresses, and how its area is found. The fixture's constructor fills ctx with own
 * addresses and an ECHO area. Resolved then loads ctx.message, resolves it and folds both
 * addresses and the remaining text into one string, so that a table row states the whole result.
 * An empty tag stands for netmail, and a tag with a null area for echomail of an unknown area. The
 * lookup test replaces the fixture's area list with its own.
 */
#include "message/MessageAddresses.h"
#include "message/MessageArea.h"

#include <gtest/gtest.h>

#include <string>

#include "support/LinkText.h"
#include "support/RunFixture.h"

namespace {

class MessageAddressesTest : public RunFixture {
 protected:
  // The order of the own addresses matters: 1:100/1 comes first, so zone 1 is the fallback when
  // nothing else gives a zone. 2:200/1 is there both as a node and with point 5. The link 3:300/3
  // is what gives zone 3 to echomail from 300/3 in ECHO.
  MessageAddressesTest() {
    AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{1, 100, 1, 0, 0, false, 0};
    AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 1, 0, 0, false, 0};
    AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 1, 5, 0, false, 0};
    echo_ = &AllocateArea(ctx.areas.head);
    echo_->tag = "ECHO";
    AddLinkEntry(echo_->links) = LinkEntry{3, 300, 3, 0, 0, false, 0};
  }

  // "origin -> destination | text" after resolving a message with the given
  // header nets and nodes, area tag and text.
  std::string Resolved(const std::string& tag, std::int16_t origNet, std::int16_t origNode, std::int16_t destNet,
                       std::int16_t destNode, const std::string& text) {
    MessageRecord& m = ctx.message;
    // All cases share ctx.message, so what the case before left in it must be cleared first.
    ResetMessage(m);
    m.areaTag = tag;
    m.header.origNet = origNet;
    m.header.origNode = origNode;
    m.header.destNet = destNet;
    m.header.destNode = destNode;
    SetMessageText(m.text, text);
    // Any tag but ECHO goes in with a null area. For "OTHER" the links then can't supply the
    // origin's zone, and 300/3 takes zone 2 from the destination 2:200/1.
    ResolveAddresses(ctx.settings, m, tag == "ECHO" ? echo_ : nullptr);
    std::string rest(m.text.view());
    // CR and the 0x01 that starts a kludge are made visible. LF stays as it is, so the LF case
    // expects a real "\n".
    for (char& c : rest) {
      if (c == '\r') c = '|';
      if (c == 1) c = '^';
    }
    return LinkText(m.origin) + " -> " + LinkText(m.destination) + " | " + rest;
  }

  // Points into the list held by ctx.areas, so it has to be set again whenever that list is
  // rebuilt.
  AreaEntry* echo_;
};

// Points count before our addresses are matched. A header destination of 200/1 alone is our
// 2:200/1 and gives zone 2, but with TOPT 1 it becomes 200/1.1, which is not ours, and both zones
// fall back to 1.
TEST_F(MessageAddressesTest, ResolutionTable) {
  // The literals are split between "\x01" and "FMPT" because a hex escape takes in all hex digits
  // that follow, and F is one. INTL, TOPT and MSGID start with letters that are not hex digits and
  // need no split.
  const struct {
    const char* name;
    std::string tag;
    std::int16_t origNet, origNode, destNet, destNode;
    std::string text, expected;
  } kCases[] = {
      {"netmail INTL and FMPT", "", 200, 3, 100, 1, "\x01INTL 2:100/1 1:200/3\r\x01" "FMPT 4\rHi\r",
       "1:200/3.4 -> 2:100/1.0 | Hi|"},
      {"netmail INTL with points and TOPT", "", 1, 1, 1, 1, "\x01INTL 2:100/1.7 1:200/3.0\r\x01TOPT 9\rHi\r",
       "1:200/3.0 -> 2:100/1.9 | Hi|"},
      {"INTL keyword in lower case, LF line ends", "", 1, 1, 1, 1, "\x01intl 2:100/1 1:200/3\nHi\n",
       "1:200/3.0 -> 2:100/1.0 | Hi\n"},
      {"a later INTL line overrides", "", 1, 1, 1, 1, "\x01INTL 2:100/1 1:200/3\r\x01INTL 3:1/2 3:4/5\rHi\r",
       "3:4/5.0 -> 3:1/2.0 | Hi|"},
      {"echomail INTL naming no own address is removed and ignored", "ECHO", 300, 3, 200, 1,
       "\x01INTL 2:1/2 3:4/5\rHi\r", "3:300/3.0 -> 2:200/1.0 | Hi|"},
      {"echomail INTL naming an own address counts", "ECHO", 300, 3, 200, 1, "\x01INTL 1:100/1 4:4/4\rHi\r",
       "4:4/4.0 -> 1:100/1.0 | Hi|"},
      {"echomail FMPT is removed, not used", "ECHO", 300, 3, 200, 1, "\x01" "FMPT 4\rHi\r",
       "3:300/3.0 -> 2:200/1.0 | Hi|"},
      {"echomail of an unknown area: origin zone is the destination's", "OTHER", 300, 3, 200, 1, "Hi\r",
       "2:300/3.0 -> 2:200/1.0 | Hi|"},
      {"echomail to a foreign node: first own zone", "ECHO", 300, 3, 999, 9, "Hi\r",
       "3:300/3.0 -> 1:999/9.0 | Hi|"},
      {"netmail for an own address in zone 2", "", 500, 5, 200, 1, "Hi\r", "2:500/5.0 -> 2:200/1.0 | Hi|"},
      {"netmail from an own point", "", 200, 1, 500, 5, "\x01" "FMPT 5\rHi\r", "2:200/1.5 -> 2:500/5.0 | Hi|"},
      {"netmail between two others: first own zone", "", 500, 5, 600, 6, "Hi\r",
       "1:500/5.0 -> 1:600/6.0 | Hi|"},
      {"FMPT digits only on its own line", "", 500, 5, 200, 1, "\x01" "FMPT\rMeet at 10\r",
       "2:500/5.0 -> 2:200/1.0 | Meet at 10|"},
      {"kludge not at a line start stays", "", 500, 5, 200, 1, "Hi \x01" "FMPT 4\r",
       "2:500/5.0 -> 2:200/1.0 | Hi ^FMPT 4|"},
      {"other kludges stay and count as content", "", 500, 5, 200, 1, "\x01MSGID: 1:2/3 4\r",
       "2:500/5.0 -> 2:200/1.0 | ^MSGID: 1:2/3 4|"},
      {"only blanks and line ends: empty", "", 500, 5, 200, 1, " \r\t\r\n\x8D\r", "2:500/5.0 -> 2:200/1.0 | "},
      {"only addressing kludges: empty", "", 500, 5, 200, 1, "\x01TOPT 1\r", "1:500/5.0 -> 1:200/1.1 | "},
      {"one character without a line end is content", "", 500, 5, 200, 1, "x", "2:500/5.0 -> 2:200/1.0 | x"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, Resolved(c.tag, c.origNet, c.origNode, c.destNet, c.destNode, c.text)) << c.name;
  }
}

TEST_F(MessageAddressesTest, FindMessageAreaFallsBackToTheOldForm) {
  // The list is in tag order.
  ctx.areas.head.reset();
  // This reference and `full` below are compared after more areas have been allocated, so
  // AllocateArea must not move existing entries.
  AreaEntry& old = AllocateArea(ctx.areas.head);
  old.tag = "ABCDEFGHIJKLMNOPQRSTU";  // 21 characters, as older area files hold it
  // The entry the constructor made went away with the old list, so echo_ must be pointed at the
  // new one.
  echo_ = &AllocateArea(ctx.areas.head);
  echo_->tag = "ECHO";
  AreaEntry& full = AllocateArea(ctx.areas.head);
  // Fifty characters is the longest tag that is still looked up; the table also tries 51.
  full.tag = std::string(50, 'Z');
  MessageRecord& m = ctx.message;
  // The full tag is tried first, then the 21-character old form. currentTag follows the form that
  // matched: the 26-letter tag finds `old` and leaves the 21-letter tag there. When neither
  // matches, currentTag keeps the full tag.
  const struct {
    std::string tag, oldForm;
    const AreaEntry* expected;
    std::string currentTag;
  } kCases[] = {
      {"ECHO", "ECHO", echo_, "ECHO"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTU", &old, "ABCDEFGHIJKLMNOPQRSTU"},
      {std::string(50, 'Z'), std::string(21, 'Z'), &full, std::string(50, 'Z')},
      {std::string(51, 'Z'), std::string(21, 'Z'), nullptr, std::string(51, 'Z')},  // over 50: unknown
      {"ABCDEFGHIJKLMNOPQRSTUV", "ABCDEFGHIJKLMNOPQRSTU", &old, "ABCDEFGHIJKLMNOPQRSTU"},
      {"NOWHERE_AT_ALL_IN_THE_LIST", "NOWHERE_AT_ALL_IN_THE", nullptr, "NOWHERE_AT_ALL_IN_THE_LIST"},
      {"", "", nullptr, ""},
  };
  for (const auto& c : kCases) {
    m.areaTag = c.tag;
    m.oldFormAreaTag = c.oldForm;
    EXPECT_EQ(c.expected, FindMessageArea(ctx.areas, m)) << c.tag;
    // The lookup also leaves its result in the shared list: the cursor is the entry found, or null
    // after a miss, so no earlier match lingers.
    EXPECT_EQ(c.expected, ctx.areas.cursor) << c.tag;
    EXPECT_EQ(c.currentTag, ctx.areas.currentTag) << c.tag;
  }
}

}  // namespace
