/*
 * Files the message in hand among the bad messages and counts it, unless it was read from there.
 */
#include "route/BadMessage.h"

#include "route/MessageDirectories.h"
#include "run/Log.h"

bool BadMessage(RunContext& ctx, MessageSource source) {
  if (source == MessageSource::BadDirectory) {
    LogLine(ctx, 6, " - Left in place", false);
    return false;
  }
  std::int16_t number = WriteToMessageDirectory(ctx, ctx.message, MessageDirectoryKind::Bad, "Bad Messages");
  // An empty area tag marks netmail; the count rises even without a file number.
  ++(ctx.message.areaTag.empty() ? ctx.totals.netBad : ctx.totals.echoBad);
  if (number > 0) {
    LogLine(ctx, 4, " Tossed to " + MessageFilePath(ctx.settings.badPath, number));
  }
  return true;
}
