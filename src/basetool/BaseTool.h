#ifndef VARNO_BASETOOL_BASETOOL_H_
#define VARNO_BASETOOL_BASETOOL_H_

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/Platform.h"

// varno-base: makes, lists, shows, checks and writes to a Hudson message base.

inline constexpr const char* kBaseToolVersion = "varno-base 1.16";

// Exit codes besides 0 and the run lock's 48.
inline constexpr int kToolFailed = 1;  // refused, damaged, or an I/O error
inline constexpr int kToolUsage = 2;   // the command line is wrong

// Runs one command line (without the program name). Results go to `out`,
// complaints to `err`; `readInput` gives standard input, read only by post.
int RunBaseTool(const Platform& platform, const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err, const std::function<std::string()>& readInput);

// Creates an empty base in `directory` (made if missing): MSGINFO.BBS of
// zeros and five empty record files, each created exclusively. Refuses
// (false, `why` set) when any of them is there, and then changes nothing;
// removes what it created when a step fails.
bool InitBase(FileSystem& files, const std::string& directory, std::string& why);

#endif  // VARNO_BASETOOL_BASETOOL_H_
