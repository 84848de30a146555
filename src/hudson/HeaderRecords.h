#ifndef VARNO_HUDSON_HEADERRECORDS_H_
#define VARNO_HUDSON_HEADERRECORDS_H_

#include <cstdint>

#include "hudson/BaseFiles.h"
#include "hudson/HudsonRecords.h"

// Header record `record` of the open base's MSGHDR.BBS, read and written in
// place in one call each. I/O errors end the run.
void ReadHeaderRecord(const MessageBaseHandle& handle, std::int32_t record, HudsonHeader& header);
void WriteHeaderRecord(const MessageBaseHandle& handle, std::int32_t record, const HudsonHeader& header);

// Waiting for the echomail scan (bit 5) or the netmail scan (bit 1), and not
// deleted.
bool EchomailWaiting(const HudsonHeader& header);
bool NetmailWaiting(const HudsonHeader& header);

#endif  // VARNO_HUDSON_HEADERRECORDS_H_
