#ifndef VARNO_IMPORT_TOSSROUTER_H_
#define VARNO_IMPORT_TOSSROUTER_H_

#include <string>

#include "run/MessageRouter.h"

// The router of the packet loop: routes each message as mail from a packet,
// hands whole packets for other systems to the packet forwarding and makes a
// finished packet's results safe before the packet is deleted.
class TossRouter : public MessageRouter {
 public:
  void RouteMessage(RunContext& ctx) override;
  // An inbound message that claims one of our addresses as its origin.
  void WriteBadMessage(RunContext& ctx, const std::string& label) override;
  bool ForwardPacket(RunContext& ctx, const std::string& packetPath) override;
  void FinishPacket(RunContext& ctx) override;
};

#endif  // VARNO_IMPORT_TOSSROUTER_H_
