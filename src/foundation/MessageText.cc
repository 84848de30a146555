/*
 * Edits a message body in place, with positions counted from 1 although data() starts at 0. Lines
 * are removed through DeleteText, which closes the gap and shortens `length`, so positions behind
 * the removed part no longer hold. TakeAreaLine and TakeKludgeNumber therefore read a line's value
 * before deleting it. The two Find functions only search, and SetOriginAddress works on a separate
 * string instead of the buffer.
 */
#include "foundation/MessageText.h"

#include <algorithm>
#include <cstring>

#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"

namespace {

constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

bool IsLineEnd(std::uint8_t b) { return b == kLf || b == kCr || b == kSoftCr; }
bool IsBlankOrLineEnd(std::uint8_t b) { return b == ' ' || IsLineEnd(b); }
// Where a kludge or AREA line ends. Soft CR is a letter in some code pages
// (Cyrillic "N" in 866), so it never ends these lines and is never removed
// behind them.
bool IsHardLineEnd(std::uint8_t b) { return b == kCr || b == kLf; }
std::uint8_t UpperByte(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32) : b; }

// `out` becomes bytes[0..n) with blanks trimmed at both ends and a-z upper-cased,
// cut to `maximum`; reuses the string's storage.
void AssignTrimmedUpper(std::string& out, const std::uint8_t* bytes, std::size_t n, std::size_t maximum) {
  std::size_t first = 0;
  while (first < n && bytes[first] == ' ') ++first;
  std::size_t last = n;
  while (last > first && bytes[last - 1] == ' ') --last;
  std::size_t count = std::min(last - first, maximum);
  out.assign(reinterpret_cast<const char*>(bytes + first), count);
  for (char& c : out) c = static_cast<char>(UpperByte(static_cast<std::uint8_t>(c)));
}

// Position just behind the line end at or after p (CR or LF) and the CR and
// LF bytes that directly follow it; length + 1 if the text ends first.
std::size_t PastLineEnd(const MessageText& text, std::size_t p) {
  // Runs over consecutive line ends, so blank lines go too: for "A", CR, LF, CR, LF, "B" from
  // position 1 the result is 6.
  std::size_t q = p;
  while (q <= text.length && !IsHardLineEnd(text.at(q))) ++q;
  while (q <= text.length && IsHardLineEnd(text.at(q))) ++q;
  return q;
}

}  // namespace

void SetMessageText(MessageText& text, std::string_view bytes) {
  std::size_t n = std::min(bytes.size(), kMessageTextBytes);
  if (n > 0) std::memcpy(text.data(), bytes.data(), n);
  text.length = static_cast<std::uint16_t>(n);
}

void DeleteText(MessageText& text, std::size_t from, std::size_t to) {
  if (from < 1 || to <= from || from > text.length) return;
  // `to` may lie at most one behind the text. With length 10, from 3 and to 6, the five bytes 6 to
  // 10 move down to 3 and the length becomes 7.
  to = std::min<std::size_t>(to, text.length + 1);
  std::memmove(text.data() + from - 1, text.data() + to - 1, text.length + 1 - to);
  text.length = static_cast<std::uint16_t>(text.length - (to - from));
}

void TakeAreaLine(MessageText& text, std::string& tag, std::string& oldFormTag) {
  tag.clear();
  oldFormTag.clear();
  const std::size_t length = text.length;
  if (length < 7) return;
  std::size_t q = 1;
  bool found = false;
  for (;;) {
    while (q <= length && IsBlankOrLineEnd(text.at(q))) ++q;
    bool kludge = q <= length && text.at(q) == kKludgeMark;
    if (kludge) ++q;
    // With fewer than five bytes left `found` stays false, which keeps the comparison inside the
    // text.
    if (q + 4 <= length) {
      static constexpr char kArea[] = "AREA:";
      found = true;
      for (std::size_t i = 0; i < 5; ++i) {
        if (UpperByte(text.at(q + i)) != static_cast<std::uint8_t>(kArea[i])) found = false;
      }
    }
    if (found) break;
    while (q <= length && text.at(q) != 0 && !IsLineEnd(text.at(q))) ++q;
    while (q <= length && IsLineEnd(text.at(q))) ++q;
    // Only kludge lines are stepped over; ordinary text ends the search with both tags empty. A
    // NUL within a kludge line stops the skip, and the next round returns there.
    if (!kludge || q > length) return;
  }

  std::size_t tagStart = q + 5;
  std::size_t tagEnd = tagStart;
  while (tagEnd <= length && !IsHardLineEnd(text.at(tagEnd))) ++tagEnd;
  const std::uint8_t* tagBytes = text.data() + tagStart - 1;
  std::size_t tagLength = tagEnd - tagStart;
  // Both tags are copied before DeleteText, because `tagBytes` points into the buffer that it
  // shifts.
  AssignTrimmedUpper(tag, tagBytes, tagLength, kReceivedAreaTagMax);
  // The cut comes before the trimming, so leading blanks use up part of the 21 bytes: one blank
  // and a 30-letter tag leave 20 letters.
  AssignTrimmedUpper(oldFormTag, tagBytes, std::min(tagLength, kOldAreaTagBytes), kOldAreaTagBytes);

  std::size_t from = q > 1 && text.at(q - 1) == kKludgeMark ? q - 1 : q;
  DeleteText(text, from, PastLineEnd(text, tagEnd));
}

std::int16_t TakeKludgeNumber(MessageText& text, std::size_t& p) {
  const std::size_t length = text.length;
  std::size_t lineEnd = p + 1;
  while (lineEnd <= length && !IsHardLineEnd(text.at(lineEnd))) ++lineEnd;
  // Skips the ^A and the four keyword letters: with ^A at 10 the search for digits starts at 15.
  std::size_t q = p + 5;
  while (q < lineEnd && (text.at(q) < '0' || text.at(q) > '9')) ++q;
  std::int32_t value = 0;
  bool valid = q < lineEnd;
  for (; q < lineEnd && text.at(q) >= '0' && text.at(q) <= '9'; ++q) {
    if (valid) value = value * 10 + (text.at(q) - '0');
    // Once invalid, the value stops growing, so a long run of digits cannot overflow it; 40000
    // gives 0.
    if (value > 32767) valid = false;
  }
  DeleteText(text, p, PastLineEnd(text, lineEnd));
  // For a line at position 1 this leaves p at 0, which is no position, so the caller must step
  // forward before using it.
  --p;
  return valid ? static_cast<std::int16_t>(value) : std::int16_t{0};
}

std::size_t FindLineStart(const MessageText& text, std::string_view prefix, std::size_t start) {
  const std::size_t n = prefix.size();
  if (n == 0 || text.length < n + 1) return 0;
  const std::uint8_t* bytes = text.data();
  // The last byte never belongs to a match: matches end at length - 1.
  const std::size_t lastStart = text.length - n;
  for (std::size_t m = std::max<std::size_t>(start, 1); m <= lastStart; ++m) {
    const void* hit = std::memchr(bytes + m - 1, static_cast<unsigned char>(prefix[0]), lastStart - m + 1);
    if (hit == nullptr) return 0;
    // Jumps to the hit; if it is rejected, the loop's ++m resumes just behind it.
    m = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes) + 1;
    if (std::memcmp(bytes + m - 1, prefix.data(), n) != 0) continue;
    if (m == 1) return m;
    std::uint8_t before = bytes[m - 2];
    if (before == kKludgeMark || before == kLf || before == kCr) return m;
  }
  return 0;
}

std::size_t FindOriginLine(const MessageText& text) {
  static constexpr char kOrigin[] = " Origin: ";
  for (std::size_t q = text.length; q >= 2; --q) {
    if (text.at(q) != '*') continue;
    if (q + 9 > text.length) continue;
    // data() + q is the byte behind the "*", since q counts from 1.
    if (std::memcmp(text.data() + q, kOrigin, 9) != 0) continue;
    bool blank = text.at(q - 1) == ' ';
    // Without a byte in front of the blank there can be no CR, and q - 2 would be 0.
    if (blank && q < 3) continue;
    std::size_t r = blank ? q - 2 : q - 1;
    while (r > 1 && (text.at(r) == kLf || text.at(r) == kSoftCr)) --r;
    // With CR at 40, LF at 41, the blank at 42 and "*" at 43, r steps from 41 back to 40 and the
    // result is 42.
    if (text.at(r) == kCr) return blank ? q - 1 : q;
  }
  return 0;
}

void SetOriginAddress(std::string& tail, std::uint16_t attribute, const NetAddress& address) {
  if (!TestWordBit(attribute, kLocalBit) || tail.empty()) return;
  std::string built = "(" + IntToText(address.zone) + ":" + IntToText(address.net) + "/" +
                      IntToText(address.node) + "." + IntToText(address.point) + ")\r\n";
  // Takes the last "(", so earlier parentheses in the origin text survive.
  std::size_t paren = tail.rfind('(');
  std::size_t kept = tail.size();
  if (paren != std::string::npos) {
    kept = paren;
  } else {
    while (kept > 0 && (tail[kept - 1] == '\n' || tail[kept - 1] == '\r')) --kept;
  }
  // Shortens the text, not the address: an 11-byte "(2:5/1.0)" with CR LF leaves room for 244
  // bytes.
  kept = std::min(kept, kTailMax - built.size());
  tail.resize(kept);
  tail += built;
}
