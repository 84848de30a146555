#ifndef VARNO_RUN_INBOUNDSTATE_H_
#define VARNO_RUN_INBOUNDSTATE_H_

#include <string>

#include "foundation/Address.h"
#include "platform/FileSystem.h"

// The state of the packet directory phase beside the crash record itself.
struct InboundState {
  // "Varno.CRF", open while a packet is in progress so that each message
  // costs one write.
  FileHandle crashFile = kNoFile;
  // The side file holds this boot's id.
  bool bootIdWritten = false;
  // The side file marks the message in hand as tried once already.
  bool marked = false;
  // The header of the packet being tossed vouched for these addresses with
  // a valid type-2+ capability word (points included); the message rules of
  // 4D points read them. Cleared when the packet ends.
  bool packetTypeTwoPlus = false;
  bool packetFromOwnPointLink = false;  // its origin is a link and one of our 4D points
  NetAddress packetOrigin;
  NetAddress packetDestination;
};

#endif  // VARNO_RUN_INBOUNDSTATE_H_
