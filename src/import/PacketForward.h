#ifndef VARNO_IMPORT_PACKETFORWARD_H_
#define VARNO_IMPORT_PACKETFORWARD_H_

#include <string>

#include "run/RunContext.h"

// Packet forwarding: whole packets for other systems go on without their
// messages being read.

enum class ForwardOutcome { Forwarded, NoRoom, SetAside };

// Packet forwarding: appends the messages of a whole packet of our own
// product addressed to another system to the working packet of its
// destination node (default flavour), without reading the texts. The packet
// is walked first and copied exactly through its last whole message; one
// that ends neither in an end word nor behind a whole message is set aside as
// a bad packet. A new working packet gets our header naming the node with
// point 0. Any failure while appending cuts the working packet back to its
// old length before the run ends. The packet itself is left to the caller:
// it is deleted once the group of units it belongs to is done. Without room
// for it the packet stays ("Insufficient disk space to forward", level 3)
// for a later run.
ForwardOutcome ForwardWholePacket(RunContext& ctx, const std::string& packetPath);

#endif  // VARNO_IMPORT_PACKETFORWARD_H_
