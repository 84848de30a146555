#ifndef VARNO_RUN_OUTBOUNDSTATE_H_
#define VARNO_RUN_OUTBOUNDSTATE_H_

#include <cstdint>
#include <map>
#include <string>

// What the outbound keeps during a run: the busy flags this process holds
// (path as created, how many holders) and the last time a packet name was
// taken.
struct OutboundState {
  std::map<std::string, int> busyFlags;
  std::int64_t lastPacketTime = 0;  // seconds; 0 = not read yet
  bool workPacketsRecovered = false;
};

#endif  // VARNO_RUN_OUTBOUNDSTATE_H_
