#ifndef VARNO_MESSAGE_MESSAGEAREA_H_
#define VARNO_MESSAGE_MESSAGEAREA_H_

#include "run/AreaList.h"
#include "run/MessageRecord.h"

// The area of the message's AREA tag, or none (netmail, or an unknown tag):
// first by the whole tag, then once more by the tag's old 21-byte form, so
// that area files written for that limit keep working. A tag longer than
// kAreaTagMax names no area. Leaves the cursor on the result; the current
// tag becomes the area's own tag when one is found (forwarded copies and
// signatures use it), else the received tag.
AreaEntry* FindMessageArea(AreaList& areas, const MessageRecord& message);

#endif  // VARNO_MESSAGE_MESSAGEAREA_H_
