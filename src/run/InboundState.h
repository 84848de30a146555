#ifndef VARNO_RUN_INBOUNDSTATE_H_
#define VARNO_RUN_INBOUNDSTATE_H_

#include <string>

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
};

#endif  // VARNO_RUN_INBOUNDSTATE_H_
