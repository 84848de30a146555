#include "import/PacketSecurity.h"

#include "run/PacketPasswords.h"

PacketVerdict CheckPacketHeader(RunContext& ctx, const PacketHeader& header) {
  const RunSettings& s = ctx.settings;
  const PacketAddresses trusted = TrustedPacketAddresses(header);
  const NetAddress& to = trusted.destination;
  const bool ours = header.productCode == kOwnProductCode;
  // A zone of 0 (another product's) matches an own address of any zone.
  const bool forUs = AddressInList(to.zone, to.net, to.node, to.point, s.ownAddresses);
  if (!forUs && (s.pktForward || s.pktSecurity)) {
    if (s.pktForward && ours) return PacketVerdict::Forward;
    if (!s.pktForward) return PacketVerdict::FailedSecurity;
    // Forwarding is on but only our own packets are passed on whole: another
    // product's is tossed here and passes the same checks as one for us.
  }
  if (s.pktSecurity && !CheckPacketPassword(ctx, header.password.data(), trusted.origin)) {
    return PacketVerdict::FailedPassword;
  }
  if (header.packetType != 2) return PacketVerdict::WrongType;
  return PacketVerdict::Toss;
}
