/*
 * Makes one pass over the area list, sends the tag of each flagged area that has a board to the
 * list file or the console, and resets the flags as it goes.
 */
#include "run/NewMailList.h"

#include "foundation/Termination.h"
#include "foundation/TextFiles.h"

void WriteNewMailList(RunContext& ctx, bool mustWrite) {
  const std::string& listFile = ctx.settings.listFile;
  for (AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    if (area->newMail && area->board > 0) {
      if (listFile.empty()) {
        ctx.platform.console.Write(area->tag + "\n");
      } else {
        IoResult written = AppendTextLine(ctx.files(), listFile, area->tag);
        if (mustWrite) RequireIo(written);
      }
    }
    // Reset even when an optional write failed or the area has no board, so a later call does not
    // list that mail again.
    area->newMail = false;
  }
  if (listFile.empty()) ctx.platform.console.Flush();
}
