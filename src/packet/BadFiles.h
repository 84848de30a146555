#ifndef VARNO_PACKET_BADFILES_H_
#define VARNO_PACKET_BADFILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "run/RunContext.h"

// The number the next bad file of a kind gets: one more than the largest
// extension of "Bad" + kind + ".*" in `found` that is all digits (any
// number of them), 0 when there is none.
std::int64_t NextBadFileNumber(const std::vector<DirEntry>& found);

// Sets a bad packet ("Pkt") or bundle aside as FilesPath + "Bad" + kind +
// "." + its number (three digits at least), never replacing a file, and logs
// kind + " Renamed - " + the new name. When it cannot be moved there it says
// so and renames the file in its own directory to a name no packet or bundle
// search finds; when that fails too the run ends with the error.
void RenameBadFile(RunContext& ctx, const std::string& kind, const std::string& path);

#endif  // VARNO_PACKET_BADFILES_H_
