#ifndef VARNO_EXPORT_EXPORTWALK_H_
#define VARNO_EXPORT_EXPORTWALK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "run/RunContext.h"

// The files and texts of one scan: the board's export index, the private name
// we take it under, and the marker that says a full scan is owed.
struct ExportScanFiles {
  std::string indexName;     // BBSPath + "ECHOMAIL.BBS"
  std::string takenName;     // BBSPath + our private name for it
  std::string markerName;    // QuarnPath + our full-scan marker
  std::string walkText;      // level-6 line before the index walk
  std::string fullScanText;  // level-6 line before the full scan
  bool fullScanEndLine = false;  // log a level-6 " " after the full scan
};

ExportScanFiles EchomailScanFiles(const RunContext& ctx);
ExportScanFiles NetmailScanFiles(const RunContext& ctx);

// Exports header record `record` if its message is waiting; returns whether
// it was waiting. `fullScan` is false while an index is walked.
using ExportIfWaiting = std::function<bool(std::int32_t record, bool fullScan)>;

// One export scan: the index left by an interrupted run, then the board's
// index, each walked until an entry leads to no waiting message; then the
// full scan of every header when a walk stopped early, when there was no
// index at all, or when an earlier full scan was cut short.
//
// Each walk and each stretch of at most 500 exports is a unit of its own
// (run/UNITS.md): a stop anywhere undoes the unit in hand whole, a user
// break ends it after the message in hand. The board may append to its
// index while we run, so the index is renamed to our private name before it
// is read (the board then starts a new one) and deleted only once the walk's
// unit is done. The marker exists from the moment a full scan is owed until
// its last unit is done, so a run stopped in between does that full scan
// next time even if the board writes a fresh index. `headerCount` is the
// number of header records in the base. I/O errors end the run.
void RunExportScan(RunContext& ctx, const ExportScanFiles& files, std::int32_t headerCount,
                   const ExportIfWaiting& exportIfWaiting);

#endif  // VARNO_EXPORT_EXPORTWALK_H_
