#ifndef VARNO_RUN_LINKS_H_
#define VARNO_RUN_LINKS_H_

#include "foundation/Address.h"
#include "run/RunContext.h"

// A link is a system the area file or the password file lists: the systems
// this one exchanges packets with directly. A zone of 0 matches any zone.
// The password file is read afresh; fatal at level 2 if it cannot be read.
bool IsLink(RunContext& ctx, const NetAddress& address);

// One of our own 4D points: a point whose node is one of our own addresses.
bool IsOwnPoint(const RunContext& ctx, const NetAddress& address);

// A link that is one of our own 4D points.
bool IsOwnPointLink(RunContext& ctx, const NetAddress& address);

#endif  // VARNO_RUN_LINKS_H_
