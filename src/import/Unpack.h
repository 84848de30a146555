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

// Runs the unarchiver of UNARCCOMMAND on `bundle` (its absolute path for
// "%A") in a fresh private directory "VN_Unpack/" below `directory` (ending
// in "/"), so that nothing the remote names can land elsewhere. A bundle
// whose directory we cannot write to is skipped (level 1): it could not be
// deleted after its packets were tossed. A failing unarchiver (non-zero
// exit, a signal, its time limit) sets the bundle aside as BadArc; so does
// one that leaves anything but regular "*.pkt" files, or no packet at all
// (level 2, with the unarchiver's last output line). Nothing outside the
// private directory is deleted. A good unpack forces the packets, records
// that the bundle is done ("VN_Unpack/VN_Unpack.Ok"), moves them into
// `directory` under names no other file has, and then deletes the bundle:
// a run killed after the record finishes the move instead of unpacking
// again. A command without "%A" ends the run (configuration error).
UnpackOutcome UnpackOneBundle(RunContext& ctx, const std::string& bundle, const std::string& directory);

// What a killed run left in "VN_Unpack/" below `directory`: with its done
// record the packets are moved on and the bundle deleted; without it the
// private directory is emptied (the bundle is unpacked again).
void RecoverUnpack(RunContext& ctx, const std::string& directory);

#endif  // VARNO_IMPORT_UNPACK_H_
