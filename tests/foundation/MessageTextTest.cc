#include "foundation/MessageText.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VARNO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNO_ASAN 1
#endif
#endif
#ifdef VARNO_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A buffer whose bytes past the text are poisoned under ASan, so that any
// routine reading beyond the text length fails the test. The bytes past the
// text are also filled with material a careless scan would take ("AREA:",
// digits, "(" and " * Origin: ").
class GuardedText {
 public:
  explicit GuardedText(const std::string& content) {
    std::string junk = "\rAREA:JUNK\r\x01""FMPT 99\r * Origin: x (9:9/9)\r";
    for (std::size_t i = 0; i < kMessageTextBytes; ++i) text.bytes[i] = static_cast<std::uint8_t>(junk[i % junk.size()]);
    SetMessageText(text, content);
    Poison();
  }
  ~GuardedText() { Unpoison(); }

  // Runs f with the tail poisoned; the tail follows the length f leaves.
  template <typename F>
  auto Run(F f) {
    auto result = f(text);
    Unpoison();
    Poison();
    return result;
  }
  std::string Content() const { return std::string(text.view()); }

  MessageText text;

 private:
  void Poison() {
#ifdef VARNO_ASAN
    ASAN_POISON_MEMORY_REGION(text.data() + text.length, kMessageTextBytes - text.length);
#endif
  }
  void Unpoison() {
#ifdef VARNO_ASAN
    ASAN_UNPOISON_MEMORY_REGION(text.data(), kMessageTextBytes);
#endif
  }
};

std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == 1) out += "^A";
    else if (c == 141) out += "\\s";
    else out += static_cast<char>(c);
  }
  return out;
}

TEST(MessageText, DeleteTextMovesTheRestDown) {
  GuardedText t("0123456789");
  t.Run([](MessageText& m) { DeleteText(m, 3, 6); return 0; });
  EXPECT_EQ("0156789", t.Content());
  t.Run([](MessageText& m) { DeleteText(m, 6, 99); return 0; });  // to past the end
  EXPECT_EQ("01567", t.Content());
}

TEST(MessageText, TakeAreaLineTable) {
  const std::string tag30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  const std::string tag50(50, 'T');
  const struct {
    std::string text, tag, oldForm, rest;
  } kCases[] = {
      {"AREA:X", "", "", "AREA:X"},  // six bytes never hold an area line
      {"AREA:ECHO\rBody", "ECHO", "ECHO", "Body"},
      {"AREA:ECHO\r\nBody", "ECHO", "ECHO", "Body"},
      {"area: Local_Tag\rBody", "LOCAL_TAG", "LOCAL_TAG", "Body"},
      // Tags are no longer cut at 21 bytes; the old form is kept for lookups.
      {"AREA:" + tag30 + "\rB", tag30, tag30.substr(0, 21), "B"},
      {"AREA: " + tag30 + "\rB", tag30, tag30.substr(0, 20), "B"},
      {"AREA:" + tag50 + "X\rB", tag50 + "X", std::string(21, 'T'), "B"},
      {"AREA:\rBody", "", "", "Body"},
      // Only behind kludge lines; an ordinary first line stops the search.
      {"Hello\rAREA:ECHO\r", "", "", "Hello\rAREA:ECHO\r"},
      {"\x01MSGID: 1:2/3 abc\r\x01PID: x\rAREA:ECHO\rBody", "ECHO", "ECHO", "\x01MSGID: 1:2/3 abc\r\x01PID: x\rBody"},
      {"\x01""AREA:ECHO\rBody", "ECHO", "ECHO", "Body"},
      {"\x01PID: x\r\x01""AREA:ECHO\rBody", "ECHO", "ECHO", "\x01PID: x\rBody"},
      // LF alone ends the AREA line and kludge lines.
      {"AREA:ECHO\nBody", "ECHO", "ECHO", "Body"},
      {"\x01PID: x\nAREA:ECHO\nBody", "ECHO", "ECHO", "\x01PID: x\nBody"},
      // No line end: the rest of the text is the tag.
      {"AREA:ECHO", "ECHO", "ECHO", ""},
      // A soft CR is text (a letter in code page 866) and stays.
      {"AREA:ECHO\r\x8DHello", "ECHO", "ECHO", "\x8DHello"},
  };
  for (const auto& c : kCases) {
    GuardedText t(c.text);
    std::string tag = "stale", oldForm = "stale";
    t.Run([&](MessageText& m) { TakeAreaLine(m, tag, oldForm); return 0; });
    EXPECT_EQ(c.tag, tag) << Shown(c.text);
    EXPECT_EQ(c.oldForm, oldForm) << Shown(c.text);
    EXPECT_EQ(Shown(c.rest), Shown(t.Content())) << Shown(c.text);
  }
}

TEST(MessageText, TakeKludgeNumberTable) {
  const struct {
    std::string text;
    std::size_t p;
    int number;
    std::string rest;
  } kCases[] = {
      {"\x01""FMPT 4\rBody", 1, 4, "Body"},
      {"\x01""FMPT 4\r\nBody", 1, 4, "Body"},
      {"\x01""FMPT 4\nBody", 1, 4, "Body"},
      {"Hi\r\x01TOPT 12\rBody", 4, 12, "Hi\rBody"},
      // Digits are looked for on the kludge's own line only.
      {"\x01""FMPT\rMeet at 10 today", 1, 0, "Meet at 10 today"},
      {"\x01""FMPT x\nMeet at 10", 1, 0, "Meet at 10"},
      {"\x01""FMPT 99999\rB", 1, 0, "B"},  // no 16-bit number
      {"\x01""FMPT 7", 1, 7, ""},          // the text ends on the line
      {"\x01""FMPT", 1, 0, ""},
  };
  for (const auto& c : kCases) {
    GuardedText t(c.text);
    std::size_t p = c.p;
    int n = t.Run([&](MessageText& m) { return TakeKludgeNumber(m, p); });
    EXPECT_EQ(c.number, n) << Shown(c.text);
    EXPECT_EQ(c.p - 1, p) << Shown(c.text);
    EXPECT_EQ(Shown(c.rest), Shown(t.Content())) << Shown(c.text);
  }
}

TEST(MessageText, FindLineStartTable) {
  const struct {
    std::string text;
    std::size_t start, expected;
  } kCases[] = {
      {"SEEN-BY: 1/2\r", 1, 1},
      {"Text XSEEN-BY: 1/2\r", 1, 0},
      {"Text\rSEEN-BY: 1/2\r", 1, 6},
      {"Text\nSEEN-BY: 1/2\r", 1, 6},
      {"A XSEEN-BY: 1\rSEEN-BY: 2\r", 1, 15},
      {"Text\rSEEN-BY: 1/2\r", 7, 0},
      {"Text\rSEEN-BY: ", 1, 0},  // the last byte belongs to no match
      {"Text\rSEEN-BY: x", 1, 6},
      {"", 1, 0},
  };
  for (const auto& c : kCases) {
    GuardedText t(c.text);
    std::size_t got = t.Run([&](MessageText& m) { return FindLineStart(m, "SEEN-BY: ", c.start); });
    EXPECT_EQ(c.expected, got) << Shown(c.text);
  }
  // A match far behind the first 255-byte window.
  std::string longText(1000, 'x');
  longText += "\r\x01PATH: 1/2\r";
  GuardedText t(longText);
  EXPECT_EQ(1003u, t.Run([](MessageText& m) { return FindLineStart(m, "PATH: ", 1); }));
}

TEST(MessageText, FindOriginLineTable) {
  const struct {
    std::string text;
    std::size_t expected;
  } kCases[] = {
      {"Hi\r * Origin: Some BBS (1:2/3)\r", 4},
      {"Hi\r * Origin: Some BBS (1:2/3)\rSEEN-BY: 2/3\r\x01PATH: 2/3\r", 4},
      {"Hi\r\n * Origin: BBS (1:2/3)\r", 5},
      {"Hi\r * Origin:BBS (1:2/3)\r", 0},
      {"Hi * Origin: BBS (1:2/3)\r", 0},  // not at a line start
      {"Hi\r*Origin: x\r", 0},
      // Without the blank: at a line start behind CR (and LF).
      {"Hi\r* Origin: BBS (1:2/3)\r", 4},
      {"Hi\r\n* Origin: BBS (1:2/3)\r", 5},
      {" * Origin: BBS (1:2/3)\r", 0},  // no line before it
      {"Hi\r * Origin: ", 4},
      {"Hi\r * Origin:", 0},
      // The last qualifying one wins.
      {"A\r * Origin: a (1:1/1)\rB\r * Origin: b (2:2/2)\r", 26},
  };
  for (const auto& c : kCases) {
    GuardedText t(c.text);
    EXPECT_EQ(c.expected, t.Run([](MessageText& m) { return FindOriginLine(m); })) << Shown(c.text);
  }
}

TEST(MessageText, SetOriginAddressTable) {
  const NetAddress a{2, 345, 6, 7};
  const std::string built = "(2:345/6.7)\r\n";
  const struct {
    std::string tail;
    std::uint16_t attribute;
    std::string expected;
  } kCases[] = {
      {" * Origin: BBS (1:2/3.0)\r", 256, " * Origin: BBS " + built},
      {" * Origin: BBS (1:2/3.0)\r", 0, " * Origin: BBS (1:2/3.0)\r"},
      {" * Origin: BBS\r\n", 256, " * Origin: BBS" + built},
      {"", 256, ""},
      // Too long: the kept part is cut so the address and CR LF survive.
      {std::string(250, 'x') + "(1:2/3)\r", 256, std::string(255 - built.size(), 'x') + built},
      {std::string(300, 'x'), 256, std::string(255 - built.size(), 'x') + built},
  };
  for (const auto& c : kCases) {
    std::string tail = c.tail;
    SetOriginAddress(tail, c.attribute, a);
    EXPECT_EQ(Shown(c.expected), Shown(tail)) << Shown(c.tail);
    EXPECT_LE(tail.size(), 255u);
  }
}

}  // namespace
