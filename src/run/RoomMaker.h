#ifndef VARNO_RUN_ROOMMAKER_H_
#define VARNO_RUN_ROOMMAKER_H_

#include <cstdint>
#include <string>
#include <vector>

struct RunContext;

// The disk-space guard's way to make room: sending the packets waiting in the
// archive directory bundles them and moves them out. The outbound code lives
// on a higher floor, so the program hands it in at start-up; without one the
// guard sends nothing.
class RoomMaker {
 public:
  virtual ~RoomMaker() = default;
  virtual void SendWaitingPackets(RunContext& ctx) = 0;
};

// Free space of one directory's disk as last measured, and what this run
// has added there since, so that most checks need no system call.
struct SpaceAccount {
  std::string directory;
  std::int64_t measured = -1;  // free bytes; -1 when it could not be read
  std::int64_t written = 0;    // bytes added through the guard since
};

// A disk the message in hand may grow: its directory (ending in '/', or ""
// for the current one), the largest file it may grow there and how many
// copies of the message may go there.
struct MessageNeed {
  std::string directory;
  std::int64_t size = 0;
  std::int64_t copies = 0;
};

// Run state of the disk-space guard.
struct DiskSpaceState {
  bool freeingUp = false;  // a free-up is running: nested guards only check
  std::vector<SpaceAccount> accounts;
  std::vector<MessageNeed> messageNeeds;  // gathered at the first message's check
  bool messageNeedsKnown = false;
  std::int32_t copiesPerMessage = 0;  // most files one message can grow; 0: not counted yet
  bool probeMade = false;             // the base's probe file exists
};

#endif  // VARNO_RUN_ROOMMAKER_H_
