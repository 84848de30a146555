#include "import/TossRouter.h"

#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "import/PacketForward.h"
#include "route/MessageDirectories.h"
#include "route/Route.h"
#include "run/Log.h"

void TossRouter::RouteMessage(RunContext& ctx) {
  // Netmail of control lines only (attaches, requests) is mail; echomail
  // without content is not.
  if (ctx.message.text.length == 0 && !ctx.message.areaTag.empty()) {
    LogLine(ctx, 4, " Empty echomail message in " + ctx.message.areaTag + " - Dropped", false);
    return;
  }
  RouteMessageInHand(ctx, MessageSource::Packet);
}

void TossRouter::WriteBadMessage(RunContext& ctx, const std::string& label) {
  WriteToMessageDirectory(ctx, ctx.message, MessageDirectoryKind::Bad, label);
  ++(ctx.message.areaTag.empty() ? ctx.totals.netBad : ctx.totals.echoBad);
}

bool TossRouter::ForwardPacket(RunContext& ctx, const std::string& packetPath) {
  return ForwardWholePacket(ctx, packetPath) == ForwardOutcome::Forwarded;
}

// Runs after the packet's group is forced and its done mark written.
void TossRouter::FinishPacket(RunContext& ctx) { CommitMessageBase(ctx); }
