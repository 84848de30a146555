#ifndef VARNO_HUDSON_RUNBASE_H_
#define VARNO_HUDSON_RUNBASE_H_

#include <cstdint>
#include <string>

#include "foundation/LogSink.h"
#include "hudson/BaseFiles.h"
#include "hudson/HudsonRecords.h"
#include "run/RunContext.h"

// The message base of a run: its handle built from the run context, and the
// steps the run takes on it with the run's log and the message in hand.

// The run's base state, settings and areas, its unit files (so that an open
// unit records what the base writes), `log`, ReadAreaFile and the run's
// disk-space guard. Appended records are held while a group of units is
// open: undo takes back whatever of them a kill leaves.
MessageBaseHandle RunMessageBase(RunContext& ctx, LogSink& log);

// The steps of BaseFiles.h, StoreMessage.h and LoadMessage.h on the run's
// handle, the last two with ctx.message.
void OpenMessageBase(RunContext& ctx);
void CommitMessageBase(RunContext& ctx);
IoResult CloseMessageBase(RunContext& ctx);
void WriteHeldRecords(RunContext& ctx);
void StoreMessage(RunContext& ctx, std::int16_t board);
bool LoadMessage(RunContext& ctx, std::int32_t record, const HudsonHeader& header);

// BBSPath + name.
std::string BaseFileName(const RunContext& ctx, const char* name);

#endif  // VARNO_HUDSON_RUNBASE_H_
