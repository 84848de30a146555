#ifndef VARNO_ROUTE_FORWARD_H_
#define VARNO_ROUTE_FORWARD_H_

#include "foundation/LinkChunk.h"
#include "run/AreaList.h"
#include "run/RunContext.h"

// Passing the message in hand (ctx.message) on to other systems.

// Every link of the area that its SEEN-BY does not list yet joins the
// SEEN-BY and gets a copy; sets the local bit (also without any link).
// `fromBase` marks local echomail from the base, whose origin line gets the
// address facing each link.
void ForwardEchomailToAreaLinks(RunContext& ctx, const AreaEntry& area, bool fromBase);

// One copy to `link` from the own address that faces it: into the link's
// working packet with its flavour when EchoPacket (NetPacket for netmail) is
// on and the link is not ours, unless crash, hold, file attach or file
// update request bits or the link's "*" mark send it into MailPath as a
// message file; into MailPath otherwise. Echomail copies carry SEEN-BY with
// our addresses of that net and PATH ending in our address; netmail copies
// carry neither. The message itself is not changed.
void SendCopyToLink(RunContext& ctx, const LinkEntry& link, bool fromBase);

#endif  // VARNO_ROUTE_FORWARD_H_
