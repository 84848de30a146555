#ifndef VARNO_RUN_MESSAGEROUTER_H_
#define VARNO_RUN_MESSAGEROUTER_H_

#include <string>

struct RunContext;

// What the packet loop hands each packet's contents to. The program sets it
// at start-up; while it is unset the packet phase leaves every packet where
// it is, so that no mail is read and dropped.
class MessageRouter {
 public:
  virtual ~MessageRouter() = default;

  // Routes the message in hand. Its text may be empty: netmail of control
  // lines only is routed, content-free echomail is dropped here with a
  // level-4 line. Every file it changes is handed to the operating system
  // before a signature is committed. May end the run (RunTermination).
  virtual void RouteMessage(RunContext& ctx) = 0;

  // Writes the message in hand to the bad-message directory under `label`
  // ("Bad Messages"): an inbound message that claims one of our own
  // addresses as its origin.
  virtual void WriteBadMessage(RunContext& ctx, const std::string& label) = 0;

  // Takes over a whole packet addressed to another system (packet forwarding
  // of a packet of our own product). The packet file is closed. True when
  // the packet was taken over: it is deleted with its group's end; false
  // when it stays for a later run (or was set aside).
  virtual bool ForwardPacket(RunContext& ctx, const std::string& packetPath) = 0;

  // Called once per group of units, after its forcing round and done mark,
  // before its packets are deleted: writes what counts the group's stored
  // messages (MSGINFO).
  virtual void FinishPacket(RunContext& ctx) = 0;
};

#endif  // VARNO_RUN_MESSAGEROUTER_H_
