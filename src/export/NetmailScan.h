#ifndef VARNO_EXPORT_NETMAILSCAN_H_
#define VARNO_EXPORT_NETMAILSCAN_H_

#include <cstdint>

#include "hudson/HudsonRecords.h"
#include "run/RunContext.h"

// Sends the netmail written on this board (msgAttr bit 1) to its destination,
// marks it sent in the base and debits its writer in USERS.BBS. The base must
// be open. I/O errors end the run.
void NetmailScan(RunContext& ctx);

// Exports the waiting netmail of header record `record`, whose header is
// `header`; `usersUsable` is false when USERS.BBS is not a whole number of
// records, so that no credit lands in a misaligned record. Returns false
// (and leaves the message waiting) when its text lies outside MSGTXT.BBS.
bool ExportNetmailMessage(RunContext& ctx, std::int32_t record, HudsonHeader& header, bool usersUsable);

#endif  // VARNO_EXPORT_NETMAILSCAN_H_
