#ifndef VARNO_IMPORT_PACKETDIRECTORY_H_
#define VARNO_IMPORT_PACKETDIRECTORY_H_

#include <string>

#include "run/RunContext.h"

// The toss of inbound packets. Each packet's messages go to ctx.router,
// which must be set. While a packet is in progress the crash record names it
// on disk ("Varno.CRF"), with the offset of the message in hand; a packet is
// deleted only after the router has finished with it and the written files
// have been forced to disk. I/O errors end the run with the packet still in
// progress, so the next run resumes it.

// Tosses every regular file "*.Pkt" of `directory` (ending in "/") from a
// listing taken first; other entries of such a name get a level-4 line.
// `fromInbound` marks packets that came in from other systems.
void TossPacketDirectory(RunContext& ctx, const std::string& directory, bool fromInbound);

// Processes the packet ctx.crash names: from its resume offset when above 0,
// else after the header checks (bad packets are set aside or deleted,
// foreign ones of our own product forwarded).
void TossPacket(RunContext& ctx);

// Resumes the packet a crash record on disk names, if there is one. The
// offset is trusted only within the boot that wrote it, inside the file and
// behind the header; else the packet is tossed from its start. A packet gone
// drops the record. A resume of a message that was tried once already
// without the run ending cleanly sets the packet aside.
void ResumePacket(RunContext& ctx);

#endif  // VARNO_IMPORT_PACKETDIRECTORY_H_
