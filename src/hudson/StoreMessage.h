#ifndef VARNO_HUDSON_STOREMESSAGE_H_
#define VARNO_HUDSON_STOREMESSAGE_H_

#include <cstdint>

#include "hudson/BaseFiles.h"
#include "run/MessageRecord.h"

// Stores `message` as a new message at the end of board `board`
// (1..200): its text, tail and, unless NoSeenBy / NoPath, its SEEN-BY and
// PATH lines as text blocks, then its header, to-index and index records,
// and counts it in the info record in memory. On the netmail board it gets
// the netmail bit, "Sysop" becomes the sysop's name and point addresses take
// their point-net form (on `message` too); on another board the cursor of
// the handle's areas gets its new-mail mark.
//
// A message that would pass a limit of the base (message number 32767,
// 65535 text blocks, 32767 messages in the base or on the board) ends the
// run at level 3 before anything is written, as does a disk too full (the
// handle's guard on BBSPath "X.$$$"). Write errors end the run; the records already
// written are repaired by the next open.
void StoreMessage(const MessageBaseHandle& handle, MessageRecord& message, std::int16_t board);

#endif  // VARNO_HUDSON_STOREMESSAGE_H_
