#ifndef VARNO_RUN_PACKETPASSWORDS_H_
#define VARNO_RUN_PACKETPASSWORDS_H_

#include <array>
#include <cstdint>

#include "foundation/Address.h"
#include "run/RunContext.h"

// The packet password field of a packet header: the password from the first
// byte on, zero bytes after it; all zero means no password.
inline constexpr std::size_t kPacketPasswordBytes = 8;
using PacketPassword = std::array<std::uint8_t, kPacketPasswordBytes>;

// True if a packet from `origin` carrying the 8-byte password field `field8`
// may be tossed. Without a password file every packet passes. Otherwise a
// packet without a password passes unless a line for its origin gives one, and
// a packet with a password passes only if a line for its origin gives that
// password (case ignored). An origin zone of 0 (unknown) matches a line of
// any zone. The file is read afresh on every call; fatal at
// level 2 if it cannot be read.
bool CheckPacketPassword(RunContext& ctx, const std::uint8_t* field8, const NetAddress& origin);

// The password field for a packet to `destination`: the first non-empty
// password the file gives it, in upper case and cut to 8 bytes, else all
// zero. Fatal at level 2 if the password file cannot be read.
PacketPassword PacketPasswordFor(RunContext& ctx, const NetAddress& destination);

#endif  // VARNO_RUN_PACKETPASSWORDS_H_
