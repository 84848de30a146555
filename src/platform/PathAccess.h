#ifndef VARNO_PLATFORM_PATHACCESS_H_
#define VARNO_PLATFORM_PATHACCESS_H_

#include <string>

// The operating system's own words for why `path` cannot be opened for
// reading, or also for writing ("No such file or directory"); empty if it
// opens now. Opens and closes the file, changes nothing.
std::string OpenFailureReason(const std::string& path, bool forWriting = false);

// True if this process may create files in the directory `path`.
bool DirectoryWritable(const std::string& path);

#endif  // VARNO_PLATFORM_PATHACCESS_H_
