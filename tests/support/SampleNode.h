#ifndef VARNO_TESTS_SUPPORT_SAMPLENODE_H_
#define VARNO_TESTS_SUPPORT_SAMPLENODE_H_

#include <string>

// Lays out a small valid node under `root` (ending in "/"): its message,
// inbound, outbound, base and signature directories, an empty message base, VARNO.CTL and
// AREAS.BBS. `extraControlLines` is appended to the control file.
void WriteSampleNode(const std::string& root, const std::string& extraControlLines = "");

// An empty message base in `directory` (ending in "/"): MSGINFO.BBS of
// zeros and empty record files.
void WriteEmptyBase(const std::string& directory);

// The control file WriteSampleNode writes, without the extra lines.
std::string SampleControlFile(const std::string& root);

#endif  // VARNO_TESTS_SUPPORT_SAMPLENODE_H_
