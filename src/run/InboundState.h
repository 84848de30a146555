#ifndef VARNO_RUN_INBOUNDSTATE_H_
#define VARNO_RUN_INBOUNDSTATE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Address.h"
#include "platform/FileSystem.h"

// The state of the packet directory phase beside the crash record itself.
struct InboundState {
  // "Varno.CRF", open and mapped while a packet is in progress, so that
  // each message's record costs no system call.
  FileHandle crashFile = kNoFile;
  std::unique_ptr<FileMapping> crashMapping;
  // The side file holds this boot's id.
  bool bootIdWritten = false;
  // The side file marks the message in hand as tried once already.
  bool marked = false;
  // Offsets in the packet in hand: the message an interrupted run died at
  // (the mark stays until it is passed), and one that stopped two runs and
  // is set aside. -1: none.
  std::int32_t suspectOffset = -1;
  std::int32_t poisonOffset = -1;
  // The message there stopped the run while it was being read or set
  // aside: the packet from that offset on is set aside whole. -1: none.
  std::int32_t unreadableOffset = -1;
  // Recovery undid what the last run did: an interrupted packet starts over.
  bool undone = false;
  // The header of the packet being tossed vouched for these addresses with
  // a valid type-2+ capability word (points included); the message rules of
  // 4D points read them. Cleared when the packet ends.
  bool packetTypeTwoPlus = false;
  bool packetFromOwnPointLink = false;  // its origin is a link and one of our 4D points
  NetAddress packetOrigin;
  NetAddress packetDestination;
};

#endif  // VARNO_RUN_INBOUNDSTATE_H_
