#ifndef VARNO_OUTBOUND_BADPACKETS_H_
#define VARNO_OUTBOUND_BADPACKETS_H_

#include <string>

#include "run/RunContext.h"

// Renames a packet that cannot go out to FilesPath + "BadPkt." and the next
// free three-digit number, where the sysop finds the other bad packets.
void SetAsideBadPacket(RunContext& ctx, const std::string& path);

#endif  // VARNO_OUTBOUND_BADPACKETS_H_
