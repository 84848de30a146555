/*
 * Walks the outbound directories and settles what lies there, with one entry for plain packets and
 * one for archived bundles. Both take their directories from ZoneDirectories and work out the
 * destination node, whose busy flag guards the changes. The announcement then decides: announced
 * mail is joined by newly prepared mail for its node, unannounced mail may be deleted, truncated
 * or announced again, and a file in unknown state stays untouched. Under OMMM, packets skip that
 * question because their extension carries the flavour.
 */
#include "outbound/Cleanup.h"

#include <vector>

#include "foundation/Address.h"
#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Announcement.h"
#include "outbound/Bundles.h"
#include "outbound/BusyFlag.h"
#include "outbound/OutboundNames.h"
#include "outbound/PacketFiles.h"
#include "packet/WorkingPacket.h"
#include "run/Log.h"

namespace {

void Heading(RunContext& ctx, const std::string& directory) {
  LogLine(ctx, 5, "Cleaning outbound directory");
  LogLine(ctx, 5, directory);
}

// The caller must hold the node's busy flag. The prepared packet gets its end word in the work
// directory first; PlaceFinishedPacket then replaces a waiting packet without messages, or puts
// the new one beside it.
void MergeHeld(RunContext& ctx, const std::string& waiting, std::uint8_t flavour, std::int16_t zone,
               std::int16_t net, std::int16_t node) {
  std::string prepared = WorkingPacketPath(ctx, DestinationFileName(zone, net, node, flavour));
  if (FileSizeOf(ctx, prepared) < 0) return;
  LogLine(ctx, 5, "Copying " + prepared);
  LogLine(ctx, 5, " to     " + waiting);
  std::string work = TakeIntoWork(ctx, prepared, flavour);
  if (work.empty()) return;
  // A packet that found no place becomes a prepared packet again, so a later pass can pick it up.
  if (!PlaceFinishedPacket(ctx, work, waiting)) MoveBack(ctx, work, flavour);
}

// Undoes BundleBaseName: the name holds primary minus destination in 16 bits, so primary minus
// that value gives the destination back. With primary net 5020 and FFF6 (65526), 5020 - 65526
// wraps to 5030. The zone is not in the name and comes from the directory.
OutboundNode BundleDestination(RunContext& ctx, const std::string& name, std::int16_t zone) {
  LinkEntry primary = PrimaryAddress(ctx.settings);
  std::uint16_t dnet = 0, dnode = 0;
  ParseHexNetNode(UpperText(name.substr(0, 8)), dnet, dnode);
  OutboundNode to;
  to.zone = zone;
  to.net = static_cast<std::int16_t>(static_cast<std::uint16_t>(primary.net) - dnet);
  to.node = static_cast<std::int16_t>(static_cast<std::uint16_t>(primary.node) - dnode);
  return to;
}

// Reached in OMMM mode only. Flavour 0 is used because an unannounced bundle has no flow file
// entry left to take a flavour from.
void ReannounceBundle(RunContext& ctx, const std::string& bundle, const OutboundNode& to) {
  AnnounceFile(ctx, "#" + bundle, to.zone, to.net, to.node, 0);
  AddWaitingPacketsToBundle(ctx, bundle, to, 0);
}

void CleanBundle(RunContext& ctx, const std::string& directory, std::int16_t zone, const DirEntry& entry,
                 bool ofToday) {
  FileSystem& files = ctx.files();
  std::string bundle = directory + entry.name;
  OutboundNode to = BundleDestination(ctx, entry.name, zone);
  // Held until the method returns, so size, announcement and change all fall under one flag.
  NodeBusyFlag busy(ctx, to.zone, to.net, to.node);
  if (!busy.held()) return;
  std::int64_t size = FileSizeOf(ctx, bundle);
  // The listing was made before the flag was taken, so the bundle may be gone by now.
  if (size < 0) return;
  std::uint8_t flavour = 0;
  Announcement announced = IsAnnounced(ctx, bundle, flavour);
  if (announced == Announcement::Unknown) return;
  if (announced == Announcement::Announced) {
    AddWaitingPacketsToBundle(ctx, bundle, to, flavour);
    return;
  }
  bool ommm = ctx.settings.ommmMode;
  // An unannounced bundle of an earlier weekday is deleted, unless OMMM mode finds bytes in it and
  // announces it again. One with today's code is truncated or announced again, and stays as it is
  // when already empty.
  if (!ofToday) {
    if (size == 0) {
      LogLine(ctx, 5, "Deleting old truncated " + bundle);
      RequireIo(files.DeleteFile(bundle));
    } else if (ommm) {
      ReannounceBundle(ctx, bundle, to);
    } else {
      LogLine(ctx, 5, "Deleting old sent " + bundle);
      RequireIo(files.DeleteFile(bundle));
    }
  } else if (size > 0) {
    if (ommm) {
      ReannounceBundle(ctx, bundle, to);
    } else {
      LogLine(ctx, 5, "Truncating Archive " + bundle);
      FileHandle handle = kNoFile;
      RequireIo(files.OpenFile(bundle, OpenMode::ReadWrite, handle));
      // Truncate cuts at the current position, hence the seek to 0. The result is checked only
      // after the handle is closed.
      IoResult r = files.Seek(handle, 0);
      if (r.ok()) r = files.Truncate(handle);
      files.CloseFile(handle);
      RequireIo(r);
    }
  }
}

// Is announced reads every flow file of a directory for each file it is
// asked about; within one cleanup each is read once. The mailer only ever
// removes lines, and a bundle it has sent meanwhile is found truncated and
// announced again.
class FlowFileCache {
 public:
  explicit FlowFileCache(RunContext& ctx) : state_(ctx.outbound) { state_.cacheFlowFiles = true; }
  // Clearing the lines along with the switch keeps the next cleanup from answering out of old flow
  // files.
  ~FlowFileCache() {
    state_.cacheFlowFiles = false;
    state_.flowFiles.clear();
  }
  FlowFileCache(const FlowFileCache&) = delete;
  FlowFileCache& operator=(const FlowFileCache&) = delete;

 private:
  OutboundState& state_;
};

}  // namespace

void MergeWaitingPackets(RunContext& ctx, const std::string& waiting, std::uint8_t flavour) {
  std::int16_t zone = 0, net = 0, node = 0;
  // One too short for a header gets replaced by the pass itself.
  if (!ReadPacketDestination(ctx, waiting, zone, net, node)) return;
  NodeBusyFlag busy(ctx, zone, net, node);
  if (!busy.held()) return;
  MergeHeld(ctx, waiting, flavour, zone, net, node);
}

void PlainCleanup(RunContext& ctx) {
  FlowFileCache cache(ctx);
  FileSystem& files = ctx.files();
  bool ommm = ctx.settings.ommmMode;
  for (const ZoneDirectory& d : ZoneDirectories(ctx)) {
    Heading(ctx, d.path);
    std::vector<DirEntry> waiting;
    RequireIo(files.FindFiles(d.path + (ommm ? "*.?ut" : "*.Pkt"), waiting));
    for (const DirEntry& e : waiting) {
      if (!e.isRegular) continue;
      std::string path = d.path + e.name;
      if (ommm) {
        std::size_t dot = e.name.rfind('.');
        // The search pattern ensures a dot with a letter behind it: "CUT" gives crash, "HUT" hold,
        // "OUT" normal.
        MergeWaitingPackets(ctx, path, FlavourOfLetter(e.name[dot + 1]));
        continue;
      }
      std::uint8_t flavour = 0;
      Announcement announced = IsAnnounced(ctx, path, flavour);
      if (announced == Announcement::Announced) {
        MergeWaitingPackets(ctx, path, flavour);
      } else if (announced == Announcement::NotAnnounced) {
        std::int16_t zone = 0, net = 0, node = 0;
        if (ReadPacketDestination(ctx, path, zone, net, node)) {
          NodeBusyFlag busy(ctx, zone, net, node);
          if (!busy.held()) continue;
          RequireIo(files.DeleteFile(path));
        } else {
          // Without a readable header there is no node whose flag could be taken.
          RequireIo(files.DeleteFile(path));
        }
      }
    }
  }
}

void ArchiveCleanup(RunContext& ctx, int today) {
  FlowFileCache cache(ctx);
  FileSystem& files = ctx.files();
  for (const ZoneDirectory& d : ZoneDirectories(ctx)) {
    Heading(ctx, d.path);
    // Today comes last: with today = 3 the days run 4, 5, 6, 0, 1, 2, 3.
    for (int step = 1; step <= 7; ++step) {
      int day = (today + step) % 7;
      std::vector<DirEntry> bundles;
      RequireIo(files.FindFiles(d.path + "*." + DayCode(day) + "?", bundles));
      for (const DirEntry& e : bundles) {
        // The wildcard fixes only the extension; BundleDestination relies on the eight hex digits
        // checked here.
        if (!e.isRegular || !IsBundleName(e.name)) continue;
        CleanBundle(ctx, d.path, d.zone, e, day == today);
      }
    }
  }
}
