#ifndef VARNO_RUN_NEWMAILLIST_H_
#define VARNO_RUN_NEWMAILLIST_H_

#include "run/RunContext.h"

// Writes the tags of the stored areas (board above 0) that received mail to
// the list file, one a line (to the screen when no list file is set), and
// clears every area's new-mail flag so the list is written once per run.
// With `mustWrite` a list file that cannot be written ends the run with its
// I/O error; without it that tag is skipped and the next one tries again.
void WriteNewMailList(RunContext& ctx, bool mustWrite);

#endif  // VARNO_RUN_NEWMAILLIST_H_
