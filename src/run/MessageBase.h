#ifndef VARNO_RUN_MESSAGEBASE_H_
#define VARNO_RUN_MESSAGEBASE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The state of the open message base. The run context holds it; the records,
// their codecs, the base's handle and the operations on it are in hudson/.

inline constexpr int kHudsonBoards = 200;

// MSGINFO.BBS in memory. Its codec is in hudson/HudsonRecords.h.
struct HudsonInfo {
  std::int16_t lowMsg = 0;
  std::int16_t highMsg = 0;
  std::int16_t totalMsgs = 0;
  std::array<std::int16_t, kHudsonBoards> boardCount{};  // board b at b - 1
};

struct MessageBase {
  HudsonInfo info;
  bool infoLoaded = false;   // MSGINFO.BBS was read: closing writes it back
  bool open = false;         // BaseOpen: set when the run starts to open the base
  bool infoChanged = false;  // info differs from what was last written back

  FileHandle index = kNoFile;    // MSGIDX.BBS
  FileHandle toIndex = kNoFile;  // MSGTOIDX.BBS
  FileHandle header = kNoFile;   // MSGHDR.BBS
  FileHandle text = kNoFile;     // MSGTXT.BBS
  FileHandle users = kNoFile;    // USERS.BBS

  // Whole records: MSGIDX, MSGTOIDX and MSGHDR hold `messages` each after
  // the base is opened; new text blocks go at `textBlocks` * 256.
  std::int32_t messages = 0;
  std::int32_t textBlocks = 0;

  // Reused by every import, so that storing a message allocates nothing once
  // it has grown to the largest message seen.
  std::vector<std::uint8_t> blocks;
  std::vector<std::uint8_t> lines;
  std::string dateText;   // the message's date field, taken apart
  std::string logText;    // the line that says it was stored
  std::string spaceProbe;  // BBSPath + "X.$$$"

  // Appended records not written yet, one run of adjacent records per file:
  // MSGTXT, MSGHDR, MSGTOIDX, MSGIDX (hudson/BaseFiles.h says when they go).
  struct HeldRecords {
    std::int64_t offset = 0;  // where bytes[0] goes
    std::vector<std::uint8_t> bytes;
  };
  std::array<HeldRecords, 4> held;
};

#endif  // VARNO_RUN_MESSAGEBASE_H_
