#ifndef VARNO_MESSAGE_MESSAGEADDRESSES_H_
#define VARNO_MESSAGE_MESSAGEADDRESSES_H_

#include "run/AreaList.h"
#include "run/MessageRecord.h"
#include "run/RunSettings.h"

// Settles the full origin and destination of the message in hand from its
// header's nets and nodes and its INTL, FMPT and TOPT lines (which are taken
// out of the text; an echomail INTL line counts only if it names an own
// address), filling in zones by the own addresses and, for echomail of a known
// `area`, by the area's links. Applies the point-net map of `settings` to
// both ends. A text
// with nothing but blanks, tabs and line ends outside kludge lines becomes
// empty. For messages from packets and from *.MSG files alike.
void ResolveAddresses(const RunSettings& settings, MessageRecord& message, const AreaEntry* area);

#endif  // VARNO_MESSAGE_MESSAGEADDRESSES_H_
