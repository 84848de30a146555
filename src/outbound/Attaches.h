#ifndef VARNO_OUTBOUND_ATTACHES_H_
#define VARNO_OUTBOUND_ATTACHES_H_

#include <array>
#include <cstdint>
#include <string>

#include "foundation/LinkChunk.h"
#include "run/AttachedFiles.h"
#include "run/RunContext.h"
#include "run/StoredMessage.h"

// File attaches and file requests of netmail leaving this system.

// Announces every file named in `subject` to the destination's zone:net/node
// with `flavour` and rewrites the subject to the bare names, each followed by
// a blank, cut to 71 characters and a NUL. A name from a remote system
// (`fromRemote`) may only be a bare name of a regular file directly in
// FilesPath that is no name the mail processor itself reads or writes there
// (packets, bundles, bad packets and bundles, crash files) and that the
// mailer does not have to send already: anything else is left out with a
// level-4 line, so that no sender can have a local file sent, deleted or
// truncated. Local names may be paths
// (a name without "/" is taken from FilesPath). Either kind is refused when
// it holds a byte below 32 or begins with a character the mailer reads as a
// flow-file command ("#", "^", "-", "~", "!", "@"). An empty list leaves the
// subject alone.
void SendAttachedFiles(RunContext& ctx, const LinkEntry& destination,
                       std::array<std::uint8_t, kSubjectBytes>& subject, std::uint8_t flavour,
                       bool fromRemote);

// Appends the names of `subject` to the destination's request file, one per
// line; a word beginning with "!" is the password of the name before it and
// goes on that name's line. True if a line was written (or queued while a
// unit is open).
bool WriteFileRequest(RunContext& ctx, const LinkEntry& destination,
                      const std::array<std::uint8_t, kSubjectBytes>& subject);

// The handler the toss and the netmail scan call: works on the message in
// hand, whose names count as local when it originated here; after a request it clears the request bits (11 and 15) so that the request
// is not written again by the next run.
class OutboundAttachedFiles : public AttachedFiles {
 public:
  void SendAttachedFiles(RunContext& ctx, const LinkEntry& destination, std::uint8_t flavour,
                         bool originatedHere) override;
  void WriteFileRequest(RunContext& ctx, const LinkEntry& destination) override;
  void HandOut(RunContext& ctx, const std::string& queued) override;
};

#endif  // VARNO_OUTBOUND_ATTACHES_H_
