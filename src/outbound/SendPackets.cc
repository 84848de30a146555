#include "outbound/SendPackets.h"

#include <vector>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Bundles.h"
#include "outbound/BusyFlag.h"
#include "outbound/Cleanup.h"
#include "outbound/OutboundNames.h"
#include "outbound/PacketFiles.h"
#include "packet/BadFiles.h"
#include "packet/WorkingPacket.h"
#include "run/Log.h"

void SendPreparedPackets(RunContext& ctx) {
  // What the writer holds open is read and moved from here on.
  CloseWorkingPackets(ctx);
  LogLine(ctx, 6, " ");
  RecoverInterruptedPass(ctx);
  if (ctx.settings.pktArchive) {
    ArchivePass(ctx);
  } else {
    PlainPass(ctx);
  }
  PointPass(ctx);
}

void PointPass(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  for (const WaitingPacket& f : WaitingPackets(ctx, true)) {
    std::int16_t zone = 0, net = 0, node = 0, point = 0;
    std::uint8_t flavour = 0;
    ParseDestinationFileName(f.name, zone, net, node, flavour, &point);
    std::string directory;
    if (!EnsurePointDirectory(ctx, zone, net, node, directory)) {
      LogLine(ctx, 4, "OutBound Directory Missing or Bad Zone Number");
      RenameBadFile(ctx, "Pkt", f.path);
      continue;
    }
    NodeBusyFlag busy(ctx, zone, net, node, point);
    if (!busy.held()) continue;
    const std::string& source = f.path;
    if (FileSizeOf(ctx, source) < 0) continue;
    std::string stem = s.ommmMode ? std::string() : NewPacketStem(ctx, directory, ".PKT");
    std::string target = s.ommmMode ? directory + NodeName(0, point) + PacketExtension(flavour)
                                    : directory + stem + ".PKT";
    LogLine(ctx, 5, "Copying " + source);
    LogLine(ctx, 5, " to     " + target);
    std::string work = TakeIntoWork(ctx, source, flavour, stem, f.queued);
    if (work.empty()) continue;
    if (!s.ommmMode) AnnounceFile(ctx, target, zone, net, node, flavour, point);
    if (!PlaceFinishedPacket(ctx, work, target)) MoveBack(ctx, work, flavour);
  }
}

void PlainPass(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  PlainCleanup(ctx);
  for (const WaitingPacket& f : WaitingPackets(ctx, false)) {
    CheckUserBreak(ctx);
    std::int16_t zone = 0, net = 0, node = 0;
    std::uint8_t flavour = 0;
    ParseDestinationFileName(f.name, zone, net, node, flavour);
    std::string directory;
    if (!EnsureOutboundDirectory(ctx, zone, directory)) {
      LogLine(ctx, 4, "OutBound Directory Missing or Bad Zone Number");
      RenameBadFile(ctx, "Pkt", f.path);
      continue;
    }
    NodeBusyFlag busy(ctx, zone, net, node);
    if (!busy.held()) continue;
    const std::string& source = f.path;
    if (FileSizeOf(ctx, source) < 0) continue;  // merged by the cleanup
    std::string stem = s.ommmMode ? std::string() : NewPacketStem(ctx, directory, ".PKT");
    std::string target = s.ommmMode ? directory + NodeName(net, node) + PacketExtension(flavour)
                                    : directory + stem + ".PKT";
    LogLine(ctx, 5, "Copying " + source);
    LogLine(ctx, 5, " to     " + target);
    std::string work = TakeIntoWork(ctx, source, flavour, stem, f.queued);
    if (work.empty()) continue;
    // The cleanup deletes a .PKT that no attach message names: the message
    // is there before the packet.
    if (!s.ommmMode) AnnounceFile(ctx, target, zone, net, node, flavour);
    if (PlaceFinishedPacket(ctx, work, target)) {
      ++TotalsFor(ctx.totals, zone, net, node).packets;
    } else {
      MoveBack(ctx, work, flavour);
    }
  }
}
