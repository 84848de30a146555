#ifndef VARNO_BASETOOL_BASESNAPSHOT_H_
#define VARNO_BASETOOL_BASESNAPSHOT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hudson/HudsonRecords.h"
#include "platform/FileSystem.h"

// The files of a message base read whole, for the tools that only look: the
// lister, the viewer and the consistency check. Nothing is opened for
// writing and nothing is repaired.

struct BaseFileImage {
  explicit BaseFileImage(const char* fileName) : name(fileName) {}
  const char* name;
  bool present = false;
  IoResult error;  // of the open or a read; FileNotFound when missing
  std::vector<std::uint8_t> bytes;
};

struct BaseSnapshot {
  std::string directory;  // ends in "/"
  BaseFileImage info{"MSGINFO.BBS"};
  BaseFileImage index{"MSGIDX.BBS"};
  BaseFileImage toIndex{"MSGTOIDX.BBS"};
  BaseFileImage header{"MSGHDR.BBS"};
  BaseFileImage text{"MSGTXT.BBS"};
  BaseFileImage users{"USERS.BBS"};
  BaseFileImage echoExport{"ECHOMAIL.BBS"};
  BaseFileImage netExport{"NETMAIL.BBS"};
};

// The six files every base has, in the order init creates them (MSGINFO
// last, so that a base is never complete before its info record is).
inline constexpr const char* kBaseFileNames[] = {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS",
                                                 "MSGTXT.BBS", "USERS.BBS",    "MSGINFO.BBS"};

// `directory` with one "/" behind it.
std::string BaseDirectory(const std::string& directory);

// Reads every file of the base in `directory` that is there.
void ReadBaseSnapshot(FileSystem& files, const std::string& directory, BaseSnapshot& base);

// Whole records of a file image.
std::size_t RecordsIn(const BaseFileImage& file, std::size_t recordBytes);

// Record n of the images; the caller checks n against RecordsIn.
HudsonIndexEntry IndexEntryAt(const BaseSnapshot& base, std::size_t n);
HudsonToIndexEntry ToIndexEntryAt(const BaseSnapshot& base, std::size_t n);
HudsonHeader HeaderAt(const BaseSnapshot& base, std::size_t n);
// MSGINFO.BBS; false when it is shorter than its record.
bool InfoOf(const BaseSnapshot& base, HudsonInfo& info);

// The characters of a message's blocks, as far as MSGTXT.BBS holds them.
std::string MessageTextOf(const BaseSnapshot& base, const HudsonHeader& header);

// "echomail waiting, local, ..." for the attribute bytes; "none" when none.
std::string AttributeNames(std::uint8_t msgAttr, std::uint8_t netAttr);

#endif  // VARNO_BASETOOL_BASESNAPSHOT_H_
