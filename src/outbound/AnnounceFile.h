#ifndef VARNO_OUTBOUND_ANNOUNCEFILE_H_
#define VARNO_OUTBOUND_ANNOUNCEFILE_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Makes the mailer send a file to zone:net/node: in OMMM mode a line in the
// node's flow file, otherwise a file-attach message in MailPath. The caller
// holds the node's busy flag. I/O failures end the run.
// A point of ours (point not 0) has its flow file in its point directory.
void AnnounceFile(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                  std::int16_t node, std::uint8_t flavour, std::int16_t point = 0);

// Appends one line to a text file the mailer reads (flow or request file):
// opened for appending or created, never truncated; a last line without a
// line end gets one first; the line goes out in one write.
void AppendMailerLine(RunContext& ctx, const std::string& path, const std::string& line);

#endif  // VARNO_OUTBOUND_ANNOUNCEFILE_H_
