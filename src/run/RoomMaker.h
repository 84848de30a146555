#ifndef VARNO_RUN_ROOMMAKER_H_
#define VARNO_RUN_ROOMMAKER_H_

#include <cstdint>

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

// Run state of the disk-space guard.
struct DiskSpaceState {
  bool freeingUp = false;  // a free-up is running: nested guards only check
};

#endif  // VARNO_RUN_ROOMMAKER_H_
