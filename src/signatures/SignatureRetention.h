#ifndef VARNO_SIGNATURES_SIGNATURERETENTION_H_
#define VARNO_SIGNATURES_SIGNATURERETENTION_H_

#include <cstdint>
#include <map>
#include <string>

#include "run/RunContext.h"

// Retention of the signature file: the RETAIN lines and the cleaning that
// removes signatures older than their area keeps them.

inline constexpr std::uint16_t kDefaultRetentionDays = 30;

// How long each area keeps its signatures, from the RETAIN lines of the
// control file: "RETAIN days" sets the default for the lines after it,
// "RETAIN tag [days]" gives an area of the area list its own retention (the
// default in force at that line when no valid number follows).
struct RetentionSettings {
  std::uint16_t defaultDays = kDefaultRetentionDays;
  std::map<std::string, std::uint16_t> ownDays;  // by area tag
};

// The retention of an area: its own if a RETAIN line named it, else the
// default.
std::uint16_t RetentionDays(const RetentionSettings& retention, const AreaEntry& area);

// Writes the tags of the areas with new mail and a board above 0 to the list
// file (standard output when none is set) and clears every new-mail flag; then
// reads the RETAIN lines of the control file. A list file that can be neither
// appended to nor created ends the run with its DOS error; a control file that
// cannot be read is fatal at level 2 ("Can Not find <name>!").
RetentionSettings ReadRetention(RunContext& ctx);

// Removes the signatures of the area that are older than `days` or dated
// after tomorrow; returns the area code.
std::uint16_t CleanArea(RunContext& ctx, const std::string& tag, std::uint16_t days);

// The whole cleaning of the open signature file: every area by its retention,
// then the signatures of areas that are no longer in the area list. Leaves
// the file uncommitted; the exit procedure closes it.
void CleanSignatures(RunContext& ctx);

#endif  // VARNO_SIGNATURES_SIGNATURERETENTION_H_
