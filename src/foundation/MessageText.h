#ifndef VARNO_FOUNDATION_MESSAGETEXT_H_
#define VARNO_FOUNDATION_MESSAGETEXT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Address.h"

// The one text buffer of a run: the body of the message in hand occupies
// bytes 1..length (positions count from 1; 0 means "none"). The routines
// below work in place, never look past `length` and never allocate.
inline constexpr std::size_t kMessageTextBytes = 15360;

struct MessageText {
  MessageText() : bytes(new std::uint8_t[kMessageTextBytes]) {}
  MessageText(const MessageText&) = delete;
  MessageText& operator=(const MessageText&) = delete;

  // Byte at position p (1-based).
  std::uint8_t& at(std::size_t p) { return bytes[p - 1]; }
  std::uint8_t at(std::size_t p) const { return bytes[p - 1]; }
  std::uint8_t* data() { return bytes.get(); }
  const std::uint8_t* data() const { return bytes.get(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.get()), length}; }

  std::unique_ptr<std::uint8_t[]> bytes;  // kMessageTextBytes, allocated once
  std::uint16_t length = 0;
};

inline constexpr std::uint8_t kKludgeMark = 1;
inline constexpr std::uint8_t kSoftCr = 141;
// Longest area tag taken from an AREA line; a longer one names no area.
inline constexpr std::size_t kAreaTagMax = 50;
// What older releases kept of an AREA line: 21 bytes after the colon.
inline constexpr std::size_t kOldAreaTagBytes = 21;
// Longest received tag kept for log lines and bad-message files.
inline constexpr std::size_t kReceivedAreaTagMax = 255;

// Replaces `text` with `length` bytes of `bytes` (cut to the buffer).
void SetMessageText(MessageText& text, std::string_view bytes);

// Removes positions from..to-1; the rest moves down.
void DeleteText(MessageText& text, std::size_t from, std::size_t to);

// Takes an "AREA:" line at the head of the text (the first line, or behind
// kludge lines only; it may itself start with ^A) and removes it. `tag`
// becomes the trimmed, upper-cased tag (empty without an area line; cut to
// kReceivedAreaTagMax), `oldFormTag` the same of only the first 21 bytes
// after the colon, the form older area files were written for. The line ends
// at CR or LF; a following LF and blank lines go with it.
void TakeAreaLine(MessageText& text, std::string& tag, std::string& oldFormTag);

// The number on the kludge line whose ^A stands at p (the first digits after
// the four-letter keyword, on that line only; 0 without digits or if they
// are no valid number), and removes the line with its line end. p becomes
// p - 1 so that a caller stepping forward looks at the byte now at p.
std::int16_t TakeKludgeNumber(MessageText& text, std::size_t& p);

// Position of the first occurrence of `prefix` at or after `start` that
// begins a line (position 1 or behind ^A, LF or CR), or 0. The text's last
// byte is never part of a match.
std::size_t FindLineStart(const MessageText& text, std::string_view prefix, std::size_t start);

// Position of the blank that begins the origin line " * Origin: " (searched
// from the end; a line "* Origin: " without the blank gives the position of
// its "*"), or 0. The line must follow a CR, possibly with LF between.
std::size_t FindOriginLine(const MessageText& text);

// For a local message (attribute bit 8) with a non-empty tail, rewrites the
// address in parentheses at the end of the origin line as
// "(zone:net/node.point)" CR LF, or appends it when the line has no "(".
// The line is cut in front of the address so that it stays within 255 bytes
// and always ends in the address and CR LF.
void SetOriginAddress(std::string& tail, std::uint16_t attribute, const NetAddress& address);

inline constexpr std::size_t kTailMax = 255;

#endif  // VARNO_FOUNDATION_MESSAGETEXT_H_
