#ifndef VARNO_IMPORT_ROUTE_H_
#define VARNO_IMPORT_ROUTE_H_

#include "run/RunContext.h"

// Where the message in hand was read from: routing keeps mail read from a
// message directory out of that same directory.
enum class MessageSource { Packet, NetmailDirectory, BadDirectory };

// Routes the message in hand: echomail through the area, echomail security
// and the duplicate check into the base and on to the area's links, or on to
// another system; netmail into the netmail board or on to another system
// under netmail security; whatever fails into the bad-message directory.
// Sets MailTossed for netmail to this system. Returns the handled flag: true
// when a message read from a directory has been dealt with and its file may
// be deleted (for a packet the flag means nothing). Write errors end the run.
bool RouteMessage(RunContext& ctx, MessageSource source);

// Puts the message in hand into the bad-message directory with the log line
// " Tossed to " path (level 4) and returns true; a message read from that
// directory stays where it is (false).
bool BadMessage(RunContext& ctx, MessageSource source);

#endif  // VARNO_IMPORT_ROUTE_H_
