#ifndef VARNO_ROUTE_BADMESSAGE_H_
#define VARNO_ROUTE_BADMESSAGE_H_

#include "run/RunContext.h"

// Where routed mail comes from, and the bad-message directory that takes what fails.

// Where the message in hand was read from: routing keeps mail read from a
// message directory out of that same directory.
enum class MessageSource { Packet, NetmailDirectory, BadDirectory };

// Puts the message in hand into the bad-message directory with the log line
// " Tossed to " path (level 4) and returns true; a message read from that
// directory stays where it is (false).
bool BadMessage(RunContext& ctx, MessageSource source);

#endif  // VARNO_ROUTE_BADMESSAGE_H_
