#ifndef VARNO_IMPORT_UNPACK_H_
#define VARNO_IMPORT_UNPACK_H_

#include <functional>
#include <set>
#include <string>

#include "run/RunContext.h"

// Tosses the packets of one directory (the packet directory loop); true for
// bundles from the inbound, false for the express-mail directory.
using TossDirectory = std::function<void(RunContext& ctx, const std::string& directory, bool fromInbound)>;

// Unpacks the bundles of the inbound and then of the express-mail directory,
// weekday by weekday from tomorrow's code to today's, and tosses the
// unpacking directory after each bundle. The bundles of a weekday are listed
// before the first is unpacked.
void UnpackBundles(RunContext& ctx, const TossDirectory& toss);

enum class UnpackOutcome { Unpacked, Skipped, NotStarted, Failed };

// Runs the unarchiver of UNARCCOMMAND on `bundle` in `directory` (ending in
// "/"), as a child started there with an argument list. A bundle whose
// directory we cannot write to is skipped (level 1): it could not be
// deleted after its packets were tossed. A failing unarchiver (non-zero exit
// or a signal) sets the bundle aside as BadArc and deletes only the packets
// it made; packets already waiting there stay. A good unpack deletes the
// bundle. A command without "%A" ends the run (configuration error).
UnpackOutcome UnpackOneBundle(RunContext& ctx, const std::string& bundle, const std::string& directory);

#endif  // VARNO_IMPORT_UNPACK_H_
