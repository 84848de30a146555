/*
 * Lets a later run finish the last step of bundling when a run is killed in it, by writing down
 * beforehand what will still be owed after the rename. A normal run writes the record, renames the
 * temporary bundle and finishes the step; the recovery reads leftover records and goes through the
 * same finishing code. That code tests whether the packet is gone and the bundle announced before
 * it acts, so repeating it does no harm.
 */
#include "outbound/BundleStep.h"

#include <span>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/TextFiles.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Announcement.h"
#include "outbound/BusyFlag.h"
#include "outbound/OutboundNames.h"
#include "run/Log.h"

namespace {

std::string RecordName(const std::string& workPacket) {
  std::size_t dot = workPacket.rfind('.');
  return workPacket.substr(0, dot) + ".ARC";
}

std::string Encode(const BundleStep& s) {
  return s.workPacket + "\n" + s.bundle + "\n" + s.temporary + "\n" + std::to_string(s.temporarySize) + "\n" +
         std::to_string(s.temporaryTime) + "\n" + std::to_string(s.flavour) + "\n" + std::to_string(s.node.zone) +
         "\n" + std::to_string(s.node.net) + "\n" + std::to_string(s.node.node) + "\n" +
         (s.announceFlowLine ? "1" : "0") + "\nend\n";
}

// The line order is that of Encode: ten fields and then "end", eleven lines in all. A path holding
// a line break would change the count and make the record unreadable. Text that is no number reads
// as 0.
bool Decode(const std::vector<std::string>& lines, BundleStep& s) {
  if (lines.size() != 11 || lines[10] != "end") return false;
  s.workPacket = lines[0];
  s.bundle = lines[1];
  s.temporary = lines[2];
  s.temporarySize = std::atoll(lines[3].c_str());
  s.temporaryTime = std::atoll(lines[4].c_str());
  s.flavour = static_cast<std::uint8_t>(std::atoi(lines[5].c_str()));
  s.node.zone = static_cast<std::int16_t>(std::atoi(lines[6].c_str()));
  s.node.net = static_cast<std::int16_t>(std::atoi(lines[7].c_str()));
  s.node.node = static_cast<std::int16_t>(std::atoi(lines[8].c_str()));
  s.announceFlowLine = lines[9] == "1";
  return true;
}


}  // namespace

void WriteBundleStep(RunContext& ctx, const BundleStep& step) {
  WriteRecordFile(ctx.files(), RecordName(step.workPacket), Encode(step));
}

void FinishBundleStep(RunContext& ctx, const BundleStep& step) {
  FileSystem& files = ctx.files();
  // Until the rename is forced to disk, the work packet may be the only lasting copy of its
  // messages, so it is deleted after this.
  RequireIo(files.ForceWrittenFiles());
  DirEntry work;
  if (FindRegularFile(files, step.workPacket, work)) RequireIo(files.DeleteFile(step.workPacket));
  DirEntry bundle;
  std::uint8_t flavour = 0;
  // A bundle the mailer has sent meanwhile (gone, or cut to nothing) was announced.
  if (step.announceFlowLine && FindRegularFile(files, step.bundle, bundle) && bundle.size > 0 &&
      IsAnnounced(ctx, step.bundle, flavour) != Announcement::Announced) {
    AnnounceFile(ctx, "#" + step.bundle, step.node.zone, step.node.net, step.node.node, step.flavour);
  }
  // The record goes last, once the flow line is forced; dropped earlier, a power loss could leave
  // a bundle that is never announced.
  RequireIo(files.ForceWrittenFiles());
  RequireIo(files.DeleteFile(RecordName(step.workPacket)));
}

void RecoverBundleSteps(RunContext& ctx) {
  FileSystem& files = ctx.files();
  // A record cut short by a kill never took its name: nothing had happened yet.
  std::vector<DirEntry> torn;
  ListFiles(files, WorkDirectory(ctx) + "*.ARC~", torn);
  for (const DirEntry& t : torn) {
    if (t.isRegular) RequireIo(files.DeleteFile(WorkDirectory(ctx) + t.name));
  }
  std::vector<DirEntry> records;
  if (!ListFiles(files, WorkDirectory(ctx) + "*.ARC", records)) return;
  for (const DirEntry& r : records) {
    if (!r.isRegular) continue;
    const std::string name = WorkDirectory(ctx) + r.name;
    std::vector<std::string> lines;
    RequireIo(ReadTextLines(files, name, lines));
    BundleStep step;
    DirEntry temporary;
    if (!Decode(lines, step)) {
      // Torn records never take their name: this one is not ours.
      LogLine(ctx, 4, "Record " + name + " cannot be read - left alone");
      continue;
    }
    // The bundles of a directory share one temporary name, so finding the file proves nothing by
    // itself. With 5000 bytes in the record and 7000 on disk, it belongs to another bundle, and
    // the recorded one was renamed.
    if (FindRegularFile(files, step.temporary, temporary) && temporary.size == step.temporarySize &&
        static_cast<std::int64_t>(temporary.modified) == step.temporaryTime) {
      RequireIo(files.DeleteFile(name));
      continue;
    }
    NodeBusyFlag busy(ctx, step.node.zone, step.node.net, step.node.node);
    if (!busy.held()) continue;
    LogLine(ctx, 4, "Finishing bundle " + step.bundle + " of an interrupted pass");
    FinishBundleStep(ctx, step);
  }
}
