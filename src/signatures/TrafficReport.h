#ifndef VARNO_SIGNATURES_TRAFFICREPORT_H_
#define VARNO_SIGNATURES_TRAFFICREPORT_H_

#include "run/RunContext.h"

// Appends the echomail traffic report to the report file (standard output
// when none is set): per area with signatures its count, retention and
// messages per day, the grand totals, then the areas without signatures.
// Goes through ReadRetention first, with its list file and control file
// failures. A report file that can be neither opened nor created is logged at
// level 2 and the report skipped; write errors on it are ignored. A rate whose
// divisor is 0 shows as 0.00.
void WriteTrafficReport(RunContext& ctx);

#endif  // VARNO_SIGNATURES_TRAFFICREPORT_H_
