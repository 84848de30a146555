#ifndef VARNO_PACKET_WORKINGPACKET_H_
#define VARNO_PACKET_WORKINGPACKET_H_

#include <cstdint>

#include "foundation/OutboundFileNames.h"
#include "message/MessageBody.h"
#include "run/RunContext.h"

// Working packets: one type-2 packet per destination node and flavour in
// ArchivePath, named by DestinationFileName, without the end word (the
// outbound adds it when it finishes the packet).

enum class PacketWrite {
  Written,
  BadDestination,  // zone, net or node outside 0..32767: logged at level 4, nothing written
};

// Appends the copy as one packed message to the working packet of its
// destination: flavour 1 or 9 as given, anything else the default flavour.
// A destination that is one of our points known by its point net goes to
// that net's node. A new packet gets its header, naming the node (point 0),
// in the same write as the message. A failed write cuts the packet back to
// its old length (a packet it created is removed) and then ends the run; the
// disk-space guard may end it at level 3 before. Routed mail names its
// next hop as `via`: the packet is that link's, the packed message keeps
// the destination.
PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour,
                                 const LinkEntry* via = nullptr);
inline PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageRecord& message, std::uint8_t flavour,
                                        const LinkEntry* via = nullptr) {
  return WriteMessageToPacket(ctx, CopyOf(message), flavour, via);
}

#endif  // VARNO_PACKET_WORKINGPACKET_H_
