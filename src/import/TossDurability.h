#ifndef VARNO_IMPORT_TOSSDURABILITY_H_
#define VARNO_IMPORT_TOSSDURABILITY_H_

#include "run/RunContext.h"

// Makes everything tossed so far safe on the disk, once: the base files with
// MSGINFO, the working packets, the message files and the directories that
// got new names are forced, and then the signature file is checkpointed, so
// no signature ever outlives the message it stands for. Call before a packet
// or an imported message file is deleted and at the end of a directory
// pass. I/O errors end the run.
void ForceTossedFiles(RunContext& ctx);

#endif  // VARNO_IMPORT_TOSSDURABILITY_H_
