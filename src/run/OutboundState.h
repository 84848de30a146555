#ifndef VARNO_RUN_OUTBOUNDSTATE_H_
#define VARNO_RUN_OUTBOUNDSTATE_H_

#include <cstdint>
#include <map>
#include <string>

// What the outbound keeps during a run: the busy flags this process holds
// (path as created, how many holders), the last time a packet name was
// taken, and the flow files a cleanup has read.
struct OutboundState {
  std::map<std::string, int> busyFlags;
  std::int64_t lastPacketTime = 0;  // seconds; 0 = not read yet
  // Flow-file texts (upper case) read during one cleanup, by path; emptied
  // whenever we append to a flow file. Only used while `cacheFlowFiles`.
  bool cacheFlowFiles = false;
  std::map<std::string, std::string> flowFiles;
};

#endif  // VARNO_RUN_OUTBOUNDSTATE_H_
