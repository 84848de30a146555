/*
 * Gives an unsendable packet the first unused name from BadPkt.000 to BadPkt.999; if all are
 * taken, the packet stays where it is and a level-1 line is logged.
 */
#include "outbound/BadPackets.h"

#include <cstdio>

#include "foundation/FileHelpers.h"
#include "foundation/Termination.h"
#include "run/Log.h"

void SetAsideBadPacket(RunContext& ctx, const std::string& path) {
  for (int n = 0; n < 1000; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    std::string target = ctx.settings.filesPath + "BadPkt." + number;
    if (FileExists(ctx.files(), target)) continue;
    MoveFile(ctx.files(), path, target);
    LogLine(ctx, 4, path + " renamed to " + target);
    return;
  }
  LogLine(ctx, 1, "No free BadPkt name for " + path);
}
