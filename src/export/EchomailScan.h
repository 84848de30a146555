#ifndef VARNO_EXPORT_ECHOMAILSCAN_H_
#define VARNO_EXPORT_ECHOMAILSCAN_H_

#include <cstdint>

#include "run/RunContext.h"

// Sends the echomail written on this board (msgAttr bit 5) through the
// duplicate check to the links of its area and marks it exported. The base
// must be open. I/O errors end the run.
void EchomailScan(RunContext& ctx);

// Exports header record `record` if it waits; returns whether it waited. A
// message whose board has no area, or whose text lies outside MSGTXT.BBS,
// is logged, left waiting, and counts as waiting.
bool ExportEchomailMessage(RunContext& ctx, std::int32_t record, bool fullScan);

#endif  // VARNO_EXPORT_ECHOMAILSCAN_H_
