#ifndef VARNO_ROUTE_ROUTE_H_
#define VARNO_ROUTE_ROUTE_H_

#include "route/BadMessage.h"
#include "run/RunContext.h"

// Routes the message in hand: echomail through the area, echomail security
// and the duplicate check into the base and on to the area's links, or on to
// another system; netmail into the netmail board or on to another system
// under netmail security; whatever fails into the bad-message directory.
// Sets MailTossed for netmail to this system. Returns the handled flag: true
// when a message read from a directory has been dealt with and its file may
// be deleted (for a packet the flag means nothing). Write errors end the run.
bool RouteMessageInHand(RunContext& ctx, MessageSource source);

#endif  // VARNO_ROUTE_ROUTE_H_
