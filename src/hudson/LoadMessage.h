#ifndef VARNO_HUDSON_LOADMESSAGE_H_
#define VARNO_HUDSON_LOADMESSAGE_H_

#include <cstdint>

#include "hudson/BaseFiles.h"
#include "hudson/HudsonRecords.h"
#include "run/MessageRecord.h"

// Loads the message of header record `record` (its header already read) into
// `message`: empties it first, takes the area of the handle's list whose
// board the header names when it waits for the echomail scan (the area
// becomes the cursor and its tag the message's; otherwise no area), the names and
// subject, the date text, the attribute word and the text of its blocks, cut
// at the end of the text buffer. A header whose blocks lie outside
// MSGTXT.BBS, or whose block count is negative, is logged at level 4 and
// loads no text: the result is then false, and the scans leave the message
// waiting. A read error of MSGTXT.BBS ends the run.
bool LoadMessage(const MessageBaseHandle& handle, MessageRecord& message, std::int32_t record,
                 const HudsonHeader& header);

// The FidoNet date text of a stored date and time, "DD Mon YY HH:MM:00" and
// a NUL, written over the start of the 20-byte field. A month outside 01..12
// reads as "Jan".
void DateTextFromBase(const HudsonHeader& header, std::uint8_t* field);

#endif  // VARNO_HUDSON_LOADMESSAGE_H_
