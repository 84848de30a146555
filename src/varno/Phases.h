#ifndef VARNO_VARNO_PHASES_H_
#define VARNO_VARNO_PHASES_H_

#include <string>

#include "export/EchomailScan.h"
#include "export/NetmailScan.h"
#include "run/RunContext.h"

// The processing phases the run sequence calls. Each is attached here as the
// subsystem that does the work lands; until then it does nothing.

void SendPreparedPackets(RunContext& ctx);
void ProcessMessageDirectory(RunContext& ctx, const std::string& directory, const std::string& label);
void ResumeInterruptedPacket(RunContext& ctx);
void ProcessPacketDirectory(RunContext& ctx, const std::string& directory, bool fromInbound);
void UnpackBundles(RunContext& ctx);
// The exit procedure's part of the crash record for termination code t:
// "Varno.CRF" in the signature directory while a packet is in progress.
void SaveCrashRecord(RunContext& ctx, int termination);

#endif  // VARNO_VARNO_PHASES_H_
