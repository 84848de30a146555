#ifndef VARNO_IMPORT_PACKETSECURITY_H_
#define VARNO_IMPORT_PACKETSECURITY_H_

#include "packet/PacketHeader.h"
#include "run/RunContext.h"

// What becomes of a packet after its header has been read.
enum class PacketVerdict {
  Toss,            // read its messages
  Forward,         // for another system, ours, and packet forwarding is on
  FailedSecurity,  // for another system and packet security on, forwarding off
  FailedPassword,  // packet security on and the password does not fit its origin
  WrongType,       // not a type-2 packet
};

// Decides by the header's trusted addresses (product and capability rules),
// PktForward, PktSecurity, OwnAddresses and the password file. Every product
// is password-checked under PktSecurity, also a foreign packet of another
// product that packet forwarding tosses here.
PacketVerdict CheckPacketHeader(RunContext& ctx, const PacketHeader& header);

#endif  // VARNO_IMPORT_PACKETSECURITY_H_
