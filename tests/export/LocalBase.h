#ifndef VARNO_TESTS_EXPORT_LOCALBASE_H_
#define VARNO_TESTS_EXPORT_LOCALBASE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hudson/HudsonRecords.h"

// A message as the board software leaves it for export.
struct LocalMessage {
  std::uint8_t board = 1;
  std::uint8_t msgAttr = 0;
  std::uint8_t netAttr = 0;
  std::int16_t cost = 0;
  std::uint8_t destZone = 0, origZone = 0;
  std::int16_t destNet = 0, destNode = 0, origNet = 0, origNode = 0;
  std::string from = "Jane Sysop", to = "All", subject = "Hello";
  std::string text = "Hello there.\r";
  // Records with a text that lies outside MSGTXT.BBS.
  bool damaged = false;
};

// Local echomail on `board`: waiting (bit 5) and local (bit 6).
LocalMessage LocalEcho(std::uint8_t board, const std::string& subject, const std::string& text);
// Local netmail on `board` to zone:net/node: waiting (bit 1), netmail and
// local; `extraMsgAttr` and `netAttr` are or-ed in.
LocalMessage LocalNet(std::uint8_t board, std::uint8_t zone, std::int16_t net, std::int16_t node,
                      const std::string& from, std::int16_t cost);

// Writes MSGINFO, MSGIDX, MSGTOIDX, MSGHDR and MSGTXT into `directory` (with
// "/"): header record n is messages[n], numbered n + 1.
void WriteLocalBase(const std::string& directory, const std::vector<LocalMessage>& messages);

// USERS.BBS with one record per (name, credit); every other byte of record i
// is (i * 7 + offset) & 0xFF so that a stray write shows.
std::string UsersFile(const std::vector<std::pair<std::string, std::int16_t>>& users);

// Header record n of the MSGHDR.BBS bytes.
HudsonHeader HeaderOf(const std::string& msghdr, std::size_t n);
// Credit of record n of the USERS.BBS bytes.
std::int16_t CreditOf(const std::string& users, std::size_t n);
// An export index file listing `records`.
std::string IndexFile(const std::vector<int>& records);

#endif  // VARNO_TESTS_EXPORT_LOCALBASE_H_
