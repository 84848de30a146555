#ifndef VARNO_RUN_ATTACHEDFILES_H_
#define VARNO_RUN_ATTACHEDFILES_H_

#include <cstdint>
#include <string>

#include "foundation/LinkChunk.h"

struct RunContext;

// File attaches and requests of forwarded netmail belong to the outbound,
// a floor above the toss; the program hands its handler in at start-up.
// Without one nothing is sent or requested (the bits are still cleared as
// the toss does for a handled attach).
class AttachedFiles {
 public:
  virtual ~AttachedFiles() = default;
  // Sends the files named in the subject of the message in hand to
  // `destination` with `flavour` (0 normal, 1 crash, 9 hold). Names of mail
  // that did not originate here (`originatedHere` false: not read from our
  // base or from MailPath) are held to the strict rule of the outbound.
  virtual void SendAttachedFiles(RunContext& ctx, const LinkEntry& destination, std::uint8_t flavour,
                                 bool originatedHere) = 0;
  // Adds the files named in the subject to the request file of `destination`.
  virtual void WriteFileRequest(RunContext& ctx, const LinkEntry& destination) = 0;
  // Makes an announcement that was queued while a unit was open (a line of a
  // flow or request file), once its group is done; one already made is not
  // made again.
  virtual void HandOut(RunContext& ctx, const std::string& queued) = 0;
};

#endif  // VARNO_RUN_ATTACHEDFILES_H_
