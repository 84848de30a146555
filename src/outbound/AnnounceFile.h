#ifndef VARNO_OUTBOUND_ANNOUNCEFILE_H_
#define VARNO_OUTBOUND_ANNOUNCEFILE_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Makes the mailer send a file to zone:net/node: in OMMM mode a line in the
// node's flow file, otherwise a file-attach message in MailPath. The caller
// holds the node's busy flag unless announcements are deferred. I/O
// failures end the run. A point of ours (point not 0) has its flow file in
// its point directory.
//
// While a unit is open nothing a mailer reads may change before its group's
// done mark: the flow-file line is queued in the unit manifest and handed
// out after the mark (HandOutAnnouncement); the attach message is written
// under a private name and numbered after the mark.
void AnnounceFile(RunContext& ctx, const std::string& text, std::int16_t zone, std::int16_t net,
                  std::int16_t node, std::uint8_t flavour, std::int16_t point = 0);

// A line of the request file of zone:net/node, queued as AnnounceFile
// queues flow-file lines.
void AppendRequestLine(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                       const std::string& line);

// Whether announcements are queued now: a unit is open and its group's
// done mark not yet written.
bool AnnouncementsDeferred(const RunContext& ctx);

// Makes a queued announcement, holding the node's busy flag. A line its
// file already holds is not appended again, so a roll forward that repeats
// is harmless. For a busy node the line waits in QuarnPath (a level-4 line
// says so) until HandOutWaitingAnnouncements finds the node free.
void HandOutAnnouncement(RunContext& ctx, const std::string& queued);
// Gives the mailer the waiting lines of nodes no longer busy; the others
// keep waiting. Only while no group is open.
void HandOutWaitingAnnouncements(RunContext& ctx);

// Whether the open group has queued a flow-file line naming `path` (case
// blind); `flavour` is set when it has.
bool AnnouncementQueued(const RunContext& ctx, const std::string& path, std::uint8_t& flavour);

// Appends one line to a text file the mailer reads (flow or request file):
// opened for appending or created, never truncated; a last line without a
// line end gets one first; the line goes out in one write. A whole line
// equal to it already in the file leaves the file as it is.
void AppendMailerLine(RunContext& ctx, const std::string& path, const std::string& line);

#endif  // VARNO_OUTBOUND_ANNOUNCEFILE_H_
