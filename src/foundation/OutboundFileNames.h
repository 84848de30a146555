#ifndef VARNO_FOUNDATION_OUTBOUNDFILENAMES_H_
#define VARNO_FOUNDATION_OUTBOUNDFILENAMES_H_

#include <cstdint>
#include <string>

#include "platform/Clock.h"

// Names of the packets that wait for a destination and of new outgoing
// packets; the packet writer, the packet forwarding and the outbound share
// them.

// "Z_nnnNNN.zzz": flavour letter, base-32 net, node and zone; for a point
// of ours (point not 0) "Z_nnnNNNppp.zzz" with the point behind the node.
std::string DestinationFileName(std::int16_t zone, std::int16_t net, std::int16_t node,
                                std::uint8_t flavour, std::int16_t point = 0);
// The inverse of DestinationFileName, for a name in any case; the point of
// a node's name is 0.
void ParseDestinationFileName(const std::string& name, std::int16_t& zone, std::int16_t& net,
                              std::int16_t& node, std::uint8_t& flavour, std::int16_t* point = nullptr);
// Eight-character stem for a new outgoing packet: "Z", day in base 32, HHMMSS.
std::string PacketFileName(const ClockReading& now);

#endif  // VARNO_FOUNDATION_OUTBOUNDFILENAMES_H_
