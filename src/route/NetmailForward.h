#ifndef VARNO_ROUTE_NETMAILFORWARD_H_
#define VARNO_ROUTE_NETMAILFORWARD_H_

#include <cstdint>

#include "route/BadMessage.h"
#include "run/RunContext.h"

// Forwards the netmail in hand, addressed to another system: netmail
// forwarding security (without NF only mail from this system passes), the
// transit changes with the "Via" line for mail from packets, attaches and
// requests of our own mail under OMMM, then into the packet for its
// destination (NP) or the netmail directory. Returns the handled flag.
bool ForwardNetmail(RunContext& ctx, MessageSource source);

// The flavour of packed netmail: hold when the hold bit (9) is set, else
// crash when the crash bit (1) is set, else the run's default flavour.
std::uint8_t NetmailFlavour(const RunContext& ctx, std::uint16_t attribute);

// Whether a copy made by forwarding to a link goes into the netmail
// directory instead of a packet: a file attached or file update request
// bit, the link's "*" mark, or a crash or hold bit — except under OMMM,
// where the mailer reads no message files and crash or hold mail goes into
// the packet of that flavour (NetmailFlavour).
bool DivertsToNetmailDirectory(const RunContext& ctx, std::uint16_t attribute, const LinkEntry& link);

#endif  // VARNO_ROUTE_NETMAILFORWARD_H_
