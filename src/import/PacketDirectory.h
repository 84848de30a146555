#ifndef VARNO_IMPORT_PACKETDIRECTORY_H_
#define VARNO_IMPORT_PACKETDIRECTORY_H_

#include <string>

#include "run/RunContext.h"

// The toss of inbound packets, each packet one unit of work in a group of
// units (run/UNITS.md). Each packet's messages go to ctx.router, which must
// be set. While a packet is in progress the crash record names it on disk
// ("Varno.CRF"), with the offset of the message in hand: a record only, read
// back by the next run to tell which message may have stopped it. A packet
// is deleted only after its group is done. I/O errors end the run; the next
// run undoes the open group and tosses its packets again.

// Tosses every regular file "*.Pkt" of `directory` (ending in "/") from a
// listing taken first; other entries of such a name get a level-4 line.
// `fromInbound` marks packets that came in from other systems. The open
// group ends with the pass.
void TossPacketDirectory(RunContext& ctx, const std::string& directory, bool fromInbound);

// Processes one packet: from where an earlier group left it, else after
// the header checks (bad packets are set aside, empty ones deleted, foreign
// ones of our own product forwarded).
void TossPacket(RunContext& ctx, const std::string& packet, bool fromInbound);

// Tosses the packet a crash record on disk names, if there is one, first.
// A packet gone drops the record; the offset it names never moves the start.
// When recovery undid the interrupted run, a message that stopped a run
// before is marked, one that stopped two runs is set aside, and one that
// stopped a third while it was read to be set aside takes the packet from
// its offset on into a bad "Pkt" file.
void ResumePacket(RunContext& ctx);

#endif  // VARNO_IMPORT_PACKETDIRECTORY_H_
