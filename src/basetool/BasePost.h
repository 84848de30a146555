#ifndef VARNO_BASETOOL_BASEPOST_H_
#define VARNO_BASETOOL_BASEPOST_H_

#include <cstdint>
#include <string>

#include "platform/Platform.h"

// Writing one local message into the node's base, as the board software
// would, for varno's next export scan to send.

struct PostRequest {
  std::string controlFile = "VARNO.CTL";
  int board = 0;
  std::string from;
  std::string to;
  std::string subject;
  std::string netAddress;  // empty: echomail on the area of `board`
  bool originGiven = false;
  std::string origin;      // origin line text; default the area file's first line
  std::string text;        // the body as read, LF or CR LF line ends
};

// The field limits, checked before anything is read or written.
inline constexpr std::size_t kPostNameMax = 35;
inline constexpr std::size_t kPostSubjectMax = 71;   // what a packet's field holds
inline constexpr std::size_t kOriginLineMax = 79;    // FTS-0004
// Room left in varno's 15360-byte text buffer for the AREA line, SEEN-BY,
// PATH and the export note that a packet adds to the stored text.
inline constexpr std::size_t kPostTextMax = 15360 - 1024;

struct PostOutcome {
  int exitCode = 1;         // 0 posted; 1 refused or failed; 48 another run holds the lock
  std::string report;       // lines for the user, each ending in "\n"
  std::int16_t number = 0;  // the message's number when posted
};

// Reads the settings of `request.controlFile` as varno does, checks the
// board (an area's board for echomail, NETMAILBOARD for netmail) and every
// limit, takes varno's run lock in QuarnPath, refuses while an interrupted
// run has not been recovered, opens the base (with varno's repair of an
// interrupted import) and appends the message waiting for export: text
// blocks, header, to-index and index records, its entry in ECHOMAIL.BBS or
// NETMAIL.BBS; then forces all of that and only then writes MSGINFO.BBS
// and forces it, so that a kill at any point leaves either no message or
// one that every reader sees whole.
PostOutcome PostMessage(const Platform& platform, const PostRequest& request);

#endif  // VARNO_BASETOOL_BASEPOST_H_
