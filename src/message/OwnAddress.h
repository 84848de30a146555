#ifndef VARNO_MESSAGE_OWNADDRESS_H_
#define VARNO_MESSAGE_OWNADDRESS_H_

#include "foundation/Address.h"
#include "foundation/LinkChunk.h"
#include "run/RunContext.h"

// The own address (all five fields) to show `destination` as origin: the
// first one of its node (the destination is this system or one of its
// points), else the first in its zone and net, else the first in its zone,
// else the primary address. All zero if no own address is defined.
LinkEntry ChooseOwnAddress(const RunContext& ctx, const NetAddress& destination);

// True if `net` is above 0 and the point net of one of our own addresses.
bool IsOwnPointNet(const LinkChain& ownAddresses, std::int16_t net);

#endif  // VARNO_MESSAGE_OWNADDRESS_H_
