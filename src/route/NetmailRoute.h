#ifndef VARNO_ROUTE_NETMAILROUTE_H_
#define VARNO_ROUTE_NETMAILROUTE_H_

#include <cstdint>
#include <string>

#include "foundation/Address.h"
#include "foundation/LinkChunk.h"
#include "foundation/MessageText.h"
#include "run/RunContext.h"

// Netmail routing by the ROUTE lines: netmail packed for a system that is
// not a link goes into the packet of the via link of the first line with a
// matching pattern. Never routed: mail to our own addresses, to our own 4D
// points, to a link or a point of a link; crash- or hold-flagged mail
// (`crashOrHold`); file-attach, file-request and file-update-request mail;
// and never through `cameFrom`, the link whose packet brought it (null for
// local mail): a line naming it is passed over. True with `via` (its
// flavour from the area file, else the run's default) when routed.
bool ChooseNetmailRoute(RunContext& ctx, const NetAddress& destination, std::uint16_t attribute,
                        bool crashOrHold, const NetAddress* cameFrom, LinkEntry& via);

// Why a netmail that is to be routed loops: its Via lines (FTS-4009) name
// one of our addresses, or there are more than 20 of them. Empty when it
// does not.
std::string NetmailLoopReason(const RunContext& ctx, const MessageText& text);

#endif  // VARNO_ROUTE_NETMAILROUTE_H_
