#ifndef VARNO_ROUTE_ECHOTOSS_H_
#define VARNO_ROUTE_ECHOTOSS_H_

#include "run/RunContext.h"

// The duplicate check and toss of the echomail in hand (ctx.message) in the
// area under the area cursor. The origin line and the SEEN-BY and PATH
// lines are split off first. A duplicate renews its signature and goes to
// DupPath ("Duplicate Messages"), or is killed without one; the message is
// cleared and nothing else happens. A new message sets EchoTossed, goes to
// the area's links and, unless `fromBase` (local mail found by the echomail
// scan), into the area's board; only then is its signature recorded, so a
// run stopped in between handles the message again rather than losing it.
void CheckAndTossEchomail(RunContext& ctx, bool fromBase);

#endif  // VARNO_ROUTE_ECHOTOSS_H_
