/*
 * Commits the message base first, forces the written files next and checkpoints an open signature
 * file last.
 */
#include "import/TossDurability.h"

#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "keyedfile/KeyedFile.h"

void ForceTossedFiles(RunContext& ctx) {
  CommitMessageBase(ctx);
  RequireIo(ctx.files().ForceWrittenFiles());
  if (ctx.signatures.open) CheckpointKeyedFile(ctx.signatures.file);
}
