/*
 * Turns prepared packets into compressed bundles without losing a packet when the archiver or the
 * run fails. The archive pass picks a bundle name for each waiting packet, moves the packet into
 * the work directory and hands it to AddToBundle, which builds the new bundle on a copy and then
 * replaces the old one. From the work directory a packet leaves in one of two ways: into the
 * bundle, or back to the prepared packets. The node's busy flag must be held throughout.
 */
#include "outbound/Bundles.h"

#include <vector>

#include "foundation/Address.h"
#include "foundation/Dates.h"
#include "foundation/FileIo.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Announcement.h"
#include "outbound/BundleStep.h"
#include "outbound/BusyFlag.h"
#include "outbound/Cleanup.h"
#include "outbound/OutboundNames.h"
#include "outbound/PacketFiles.h"
#include "packet/WorkingPacket.h"
#include "packet/BadFiles.h"
#include "run/ChildCommand.h"
#include "run/Log.h"

namespace {

void RemoveIfThere(RunContext& ctx, const std::string& path) {
  if (FileSizeOf(ctx, path) >= 0) RequireIo(ctx.files().DeleteFile(path));
}

// The flavour found is dropped: a bundle announced under another flavour counts as announced and
// gets no second announcement.
bool AnnouncedForNode(RunContext& ctx, const std::string& bundle) {
  std::uint8_t flavour = 0;
  return IsAnnounced(ctx, bundle, flavour) == Announcement::Announced;
}

// Some archivers keep the old archive as a backup beside the one they
// update ("vnbundle.bak"); nothing of that name is the mailer's.
void RemoveArchiverBackups(RunContext& ctx, const std::string& temporary) {
  std::vector<DirEntry> spare;
  ListFiles(ctx.files(), DirectoryOf(temporary) + "vnbundle.*", spare);
  for (const DirEntry& e : spare) {
    // Compared in upper case so that the bundle being built is spared whichever case the directory
    // listing gives.
    if (e.isRegular && UpperText(DirectoryOf(temporary) + e.name) != UpperText(temporary)) {
      RequireIo(ctx.files().DeleteFile(DirectoryOf(temporary) + e.name));
    }
  }
}


}  // namespace

// A character outside both ranges also gives "0"; ArchivePass relies on this when it starts from
// "/" because no bundle exists today.
char NextSequenceCharacter(char c) {
  if (c == '9') return 'A';
  if (c == 'Z') return '0';
  if (c < '0' || c > 'Z' || (c > '9' && c < 'A')) return '0';
  return static_cast<char>(c + 1);
}

bool AddToBundle(RunContext& ctx, const std::string& bundle, const std::string& packet,
                 std::uint8_t flavour, const OutboundNode& to) {
  FileSystem& files = ctx.files();
  const RunSettings& s = ctx.settings;
  std::int64_t bundleSize = FileSizeOf(ctx, bundle);
  // An empty bundle file counts as none: it is not copied, the size limit does not apply and the
  // new bundle is announced.
  bool existed = bundleSize > 0;
  if (bundleSize < 0) bundleSize = 0;
  std::int64_t packetSize = FileSizeOf(ctx, packet);
  // Assumes the packet shrinks to 60 percent: a bundle of 100000 bytes and a packet of 50000 give
  // 130000. The whole sum must fit on the disk, not just the growth, because the old bundle stays
  // until the new one is complete.
  std::int64_t estimate = bundleSize + packetSize * 6 / 10;
  std::uint64_t room = 0;
  RequireIo(files.FreeSpace(DirectoryToOpen(bundle), room));
  // The size limit keeps bundles from growing; a packet larger than the limit
  // on its own goes into a bundle of its own rather than back for ever.
  if (estimate >= static_cast<std::int64_t>(room) ||
      (existed && estimate >= static_cast<std::int64_t>(s.maxArchiveKB) * 1024)) {
    MoveBack(ctx, packet, flavour);
    return false;
  }

  // One bundle is built at a time; DOS archivers cut longer names to 8.3.
  std::string temporary = DirectoryOf(bundle) + "vnbundle.tmp";
  ChildCommand command = SplitChildCommand(s.arcCommand);
  // The path must be absolute because the archiver runs in the packet's folder, where a relative
  // one would lead elsewhere.
  if (!SubstitutePlaceholder(command, 'A', AbsolutePath(ctx, temporary))) {
    // The packet goes back first, since FatalError ends the run and would leave it in the work
    // directory.
    MoveBack(ctx, packet, flavour);
    LogLine(ctx, 2, "No Archive location (%A) specified in ArchiveCommand");
    FatalError(ctx, 2, "ArcCommand");
  }
  // The archiver works in the packet's folder and gets its bare name, so no
  // archiver stores a directory path in the bundle.
  if (!SubstitutePlaceholder(command, 'F', NameOf(packet))) {
    MoveBack(ctx, packet, flavour);
    LogLine(ctx, 2, "No File location (%F) specified in ArchiveCommand");
    FatalError(ctx, 2, s.arcCommand);
  }
  LogLine(ctx, 5, "Adding " + packet);
  LogLine(ctx, 5, " to    " + bundle);

  // A leftover of a killed run must go, or the archiver would add this packet to the old contents.
  RemoveIfThere(ctx, temporary);
  if (existed) CopyWholeFile(files, bundle, temporary);
  ProgramOutcome outcome = RunChild(ctx, command, AbsolutePath(ctx, DirectoryOf(packet)));
  RemoveArchiverBackups(ctx, temporary);
  if (!outcome.started) {
    RemoveIfThere(ctx, temporary);
    LogLine(ctx, 2, "Error encountered loading Archiving utility!");
    LogLine(ctx, 2, "DOS Error = " + IntToText(static_cast<std::int16_t>(outcome.startError)));
    MoveBack(ctx, packet, flavour);
    FatalError(ctx, 2, s.arcCommand);
  }
  // Exit code 0 alone is not enough. For a new bundle bundleSize is 0, so a missing file (-1) and
  // an empty one (0) both fail; for an old one of 8000 bytes the result must have at least 8001.
  std::int64_t built = FileSizeOf(ctx, temporary);
  bool failed = true;
  if (outcome.signalled) {
    LogLine(ctx, 4, "Archiving utility ended by signal " + std::to_string(outcome.signal));
  } else if (outcome.exitCode != 0) {
    LogLine(ctx, 4, "Archiving utility reports errorlevel " + std::to_string(outcome.exitCode));
  } else if (built <= bundleSize) {
    LogLine(ctx, 4, "Archiving utility left no larger bundle for " + bundle);
  } else {
    failed = false;
  }
  if (failed) {
    RemoveIfThere(ctx, temporary);
    MoveBack(ctx, packet, flavour);
    return false;
  }

  bool announce = !existed || !AnnouncedForNode(ctx, bundle);
  // Without flow files the cleanup takes an unannounced bundle for a sent
  // one: the attach message comes first.
  if (announce && !s.ommmMode) AnnounceFile(ctx, bundle, to.zone, to.net, to.node, flavour);
  // From the rename on, the packet lives in the bundle: the record lets a
  // run killed in what follows finish it instead of bundling it again.
  BundleStep step{packet, bundle, temporary, 0, 0, flavour, to, announce && s.ommmMode};
  // Size and time are taken after the archiver is done and before the rename, as the recovery
  // compares them with the file it finds under the temporary name.
  DirEntry made;
  if (FindRegularFile(files, temporary, made)) {
    step.temporarySize = made.size;
    step.temporaryTime = static_cast<std::int64_t>(made.modified);
  }
  // The record must be on disk before the rename. Killed between the two, the next run finds the
  // temporary bundle unchanged and drops the record; killed later, it finishes the step.
  WriteBundleStep(ctx, step);
  RequireIo(files.ReplaceFile(temporary, bundle));
  FinishBundleStep(ctx, step);
  return true;
}

// Takes no busy flag itself: the caller must hold the node's, as FinishBundleStep needs it. If the
// packet cannot be added, AddToBundle has already put it back.
void AddWaitingPacketsToBundle(RunContext& ctx, const std::string& bundle, const OutboundNode& to,
                               std::uint8_t flavour) {
  std::string prepared = WorkingPacketPath(ctx, DestinationFileName(to.zone, to.net, to.node, flavour));
  if (FileSizeOf(ctx, prepared) < 0) return;
  LogLine(ctx, 5, "Copying " + prepared);
  std::string work = TakeIntoWork(ctx, prepared, flavour);
  if (work.empty()) return;
  LogLine(ctx, 5, " to     " + work);
  if (!AddToBundle(ctx, bundle, work, flavour, to)) return;
  std::string where = NodeText(to.zone, to.net, to.node);
  if (flavour == kFlavourCrash) {
    LogLine(ctx, 5, "File already crashed to " + where);
  } else if (flavour == kFlavourHold) {
    LogLine(ctx, 5, "File already held for " + where);
  } else {
    LogLine(ctx, 5, "File already going to " + where);
  }
}

void ArchivePass(RunContext& ctx) {
  FileSystem& files = ctx.files();
  ClockReading now = ctx.platform.clock.Now();
  int today = DayOfWeek(DateText(now));
  ArchiveCleanup(ctx, today);
  const std::string todayCode = DayCode(today);

  for (const WaitingPacket& f : WaitingPackets(ctx, false)) {
    // Checked between packets, while none is in the work directory half done.
    CheckUserBreak(ctx);
    OutboundNode to;
    std::uint8_t flavour = 0;
    ParseDestinationFileName(f.name, to.zone, to.net, to.node, flavour);
    std::string directory;
    if (!EnsureOutboundDirectory(ctx, to.zone, directory)) {
      LogLine(ctx, 4, "OutBound Directory Missing or Bad Zone Number");
      RenameBadFile(ctx, "Pkt", f.path);
      continue;
    }
    // Lives to the end of the loop body, so the choice of name, the bundling and the announcement
    // all happen under one flag. A busy node's packet stays for a later run.
    NodeBusyFlag busy(ctx, to.zone, to.net, to.node);
    if (!busy.held()) continue;
    if (FileSizeOf(ctx, f.path) < 0) continue;  // taken by the cleanup

    std::string base = BundleBaseName(ctx, to.net, to.node);
    std::vector<DirEntry> bundles;
    // Read anew for each packet, so a bundle made a moment ago for the same node is seen and the
    // next packet gets the following character.
    RequireIo(files.FindFiles(directory + base + ".*", bundles));
    char highest = '/';
    for (const DirEntry& b : bundles) {
      // Eight characters, a dot and three more make 12; this also guarantees that ext[2] exists.
      if (!b.isRegular || b.name.size() != 12) continue;
      std::string ext = UpperText(b.name.substr(9));
      if (DayOfCode(ext.substr(0, 2)) < 0) continue;
      // Digits sort before letters, so with bundles ending in 3, 9 and B the highest is B and the
      // next C. After Z comes 0 again, and a bundle already there is added to. An empty bundle
      // counts here before it is deleted below.
      if (ext.substr(0, 2) == todayCode && ext[2] > highest) highest = ext[2];
      if (b.size == 0) {
        LogLine(ctx, 5, "Deleting Old Truncated " + b.name);
        RequireIo(files.DeleteFile(directory + b.name));
      }
    }
    std::string bundle = directory + base + "." + todayCode + NextSequenceCharacter(highest);
    LogLine(ctx, 5, "Copying " + f.path);
    std::string work = TakeIntoWork(ctx, f.path, flavour, "", f.queued);
    if (work.empty()) continue;
    LogLine(ctx, 5, " to     " + work);
    // Only a packet that reached its bundle is counted; on false it is a prepared packet again,
    // and a later pass can try it.
    if (AddToBundle(ctx, bundle, work, flavour, to)) ++TotalsFor(ctx.totals, to.zone, to.net, to.node).bundles;
    LogLine(ctx, 6, " ");
  }
}
