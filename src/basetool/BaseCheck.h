#ifndef VARNO_BASETOOL_BASECHECK_H_
#define VARNO_BASETOOL_BASECHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "basetool/BaseSnapshot.h"

// What the consistency check of a message base found. Damage is what the
// board software or varno would stumble over (varno's open stops, a scan
// skips a message, a count is wrong); notes are states that are harmless
// or that varno's next run puts right by itself.
struct BaseFindings {
  std::vector<std::string> damage;
  std::vector<std::string> notes;
  std::int32_t messages = 0;  // header records MSGINFO.BBS vouches for
};

// Checks the files of `base` against each other: the six files there,
// whole records, the three record files agreeing with each other and with
// MSGINFO.BBS's counts, numbers ascending, boards 1 to 200, text lengths
// within their fields, text blocks inside MSGTXT.BBS, and the export
// indexes naming waiting messages.
BaseFindings CheckBase(const BaseSnapshot& base);

#endif  // VARNO_BASETOOL_BASECHECK_H_
