#ifndef VARNO_OUTBOUND_ANNOUNCEMENT_H_
#define VARNO_OUTBOUND_ANNOUNCEMENT_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Whether the mailer still has a file to send, from the flow files or the
// file-attach messages that announce it.

enum class Announcement { Announced, NotAnnounced, Unknown };

// Whether the mailer still has `path` to send: in OMMM mode a flow file in
// the directory that holds it names it; otherwise a file-attach message in
// MailPath has it as its subject (only the 190-byte header of each message
// file is read). Unknown when a message file cannot be read, so the caller
// leaves the file alone. `flavour` is set when announced. A flow-file line
// the open group has queued counts as announced.
Announcement IsAnnounced(RunContext& ctx, const std::string& path, std::uint8_t& flavour);

// The same for a file outside the outbound: whether the flow file of any
// node in any zone directory names it (OMMM mode), or an attach message.
Announcement IsAnnouncedAnywhere(RunContext& ctx, const std::string& path);

#endif  // VARNO_OUTBOUND_ANNOUNCEMENT_H_
