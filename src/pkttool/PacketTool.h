#ifndef VARNO_PKTTOOL_PACKETTOOL_H_
#define VARNO_PKTTOOL_PACKETTOOL_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/Platform.h"

// varno-pkt: shows and checks a type-2 packet with varno's own packet reader.

inline constexpr const char* kPacketToolVersion = "varno-pkt 1.16";

// Runs one command line (without the program name): results to `out`,
// complaints to `err`. 0 done (check: nothing wrong), 1 the packet has
// faults or cannot be read, 2 usage error.
int RunPacketTool(const Platform& platform, const std::vector<std::string>& arguments, std::ostream& out,
                  std::ostream& err);

#endif  // VARNO_PKTTOOL_PACKETTOOL_H_
