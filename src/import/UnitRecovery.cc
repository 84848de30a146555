#include "import/UnitRecovery.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "foundation/Text.h"
#include "hudson/BaseFiles.h"
#include "hudson/RunBase.h"
#include "import/CrashFile.h"
#include "keyedfile/KeyedFileJournal.h"
#include "packet/PacketHeader.h"
#include "packet/WorkingPacket.h"
#include "route/MessageDirectories.h"
#include "run/Log.h"
#include "signatures/SignatureFiles.h"

namespace {

constexpr const char* kWatchedBaseFiles[] = {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"};

std::string SignatureFileName(const RunContext& ctx) { return ctx.settings.quarnPath + kSignatureFileName; }

// The packet the crash record names, read without taking the record over.
std::string InterruptedPacket(RunContext& ctx) {
  FileSystem& files = ctx.platform.files;
  FileHandle handle = kNoFile;
  if (!files.OpenFile(CrashFileName(ctx), OpenMode::Read, handle).ok()) return "";
  std::array<std::uint8_t, kCrashRecordBytes> bytes{};
  std::size_t got = 0;
  IoResult read = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  CrashRecord record;
  if (!read.ok() || got < bytes.size() || !DecodeCrashRecord(bytes, record)) return "";
  return record.packetName;
}

}  // namespace

void RecoverUnits(RunContext& ctx) {
  UnitFiles& units = ctx.units;
  const RunSettings& s = ctx.settings;
  units.SetDirectory(s.quarnPath);
  units.Exclude(ctx.run.logFile);
  units.Exclude(CrashFileName(ctx));
  units.Exclude(CrashMarkFileName(ctx));
  units.Exclude(SignatureFileName(ctx));
  units.Exclude(SignatureFileName(ctx) + kJournalSuffix);
  units.Exclude(BaseFileName(ctx, kSpaceProbeName));
  // A kill loses none of their lines; a power loss only lines nobody undoes by.
  units.NeverForce(ctx.run.logFile);
  units.NeverForce(CrashFileName(ctx));
  units.NeverForce(CrashMarkFileName(ctx));
  for (const char* name : kWatchedBaseFiles) units.Watch(BaseFileName(ctx, name));
  units.Guard(BaseFileName(ctx, "MSGINFO.BBS"));
  WatchMessageDirectories(ctx);
  WatchWorkingPackets(ctx);
  // Announcements queued by a group are made after its done mark, by the
  // outbound's handler, which the program set before recovery runs.
  units.SetHandOut([&ctx](const std::string& queued) {
    if (ctx.attachedFiles != nullptr) ctx.attachedFiles->HandOut(ctx, queued);
  });

  UnitFiles::RecoveryReport report = units.Recover(SignatureFileName(ctx));
  std::vector<std::string> packets;
  for (const UnitInput& input : report.inputs) {
    // A packet split into several units is named once.
    if (packets.empty() || packets.back() != input.path) packets.push_back(input.path);
  }
  if (packets.empty()) packets.push_back(InterruptedPacket(ctx));
  switch (report.result) {
    case UnitFiles::Recovery::Nothing:
      break;
    case UnitFiles::Recovery::Refused:
      FatalError(ctx, 2,
                 "Message base changed since the interrupted run of " +
                     (report.input.path.empty() ? InterruptedPacket(ctx) : report.input.path) +
                     "; nothing was undone");
    case UnitFiles::Recovery::Undone:
      ctx.inbound.undone = true;
      for (const std::string& packet : packets) {
        LogLine(ctx, 5, "What the interrupted run did with " + packet + " was undone");
      }
      break;
    case UnitFiles::Recovery::RolledForward:
      for (const std::string& packet : packets) {
        LogLine(ctx, 5, "What the interrupted run did with " + packet + " was finished");
      }
      break;
  }
}

UnitInput PacketInput(RunContext& ctx, const std::string& packet) {
  UnitInput input{packet, 0, 0, 0, 0, 0, 0};
  std::vector<DirEntry> found;
  if (ctx.platform.files.FindFiles(packet, found).ok()) {
    const std::string leaf = UpperText(packet.substr(packet.find_last_of('/') + 1));
    for (const DirEntry& e : found) {
      if (UpperText(e.name) != leaf) continue;
      input.size = e.size;
      input.modified = e.modified;
      input.device = e.device;
      input.inode = e.inode;
    }
  }
  return input;
}

void BeginPacketUnit(RunContext& ctx, const UnitInput& input) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) {
    // The group takes the base files' lengths as they are on disk.
    WriteHeldRecords(ctx);
    units.BeginGroup(ctx.signatures.open ? &ctx.signatures.file : nullptr);
  }
  units.BeginUnit(input);
}

void EndPacketUnit(RunContext& ctx, bool usedUp) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) return;
  const UnitInput* unit = units.CurrentUnit();
  if (usedUp) {
    units.SetUnitNext(-1);
  } else if (unit != nullptr && unit->next == unit->start) {
    // Nothing of it was used: it is taken up again where it began.
    units.SetUnitNext(unit->start);
  }
  if (units.GroupFull()) EndPacketGroup(ctx);
}

void EndPacketGroup(RunContext& ctx) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) return;
  // The forcing round must find every record the group appended on disk.
  WriteHeldRecords(ctx);
  units.EndGroup([&] {
    if (ctx.router != nullptr) ctx.router->FinishPacket(ctx);
  });
}

void EndGroupNow(RunContext& ctx, const std::function<void()>& between) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) {
    if (between) between();
    return;
  }
  const UnitInput* unit = units.CurrentUnit();
  std::optional<UnitInput> goesOn;
  if (unit != nullptr && unit->next > 0) goesOn = *unit;
  EndPacketGroup(ctx);
  if (between) between();
  if (goesOn) {
    goesOn->start = goesOn->next;
    BeginPacketUnit(ctx, *goesOn);
  }
}

void EndUnitBeforeMessage(RunContext& ctx) {
  UnitFiles& units = ctx.units;
  const UnitInput* unit = units.CurrentUnit();
  if (unit == nullptr) return;
  // The loop set `next` to where this message starts; a unit from the
  // packet's start begins with the message behind the header.
  const std::int64_t begun = std::max<std::int64_t>(unit->start, kPacketHeaderBytes);
  if (unit->next <= begun) return;
  UnitInput goesOn = *unit;
  goesOn.start = goesOn.next;
  units.BeginUnit(goesOn);
}

void AbandonUnits(RunContext& ctx) {
  UnitFiles& units = ctx.units;
  if (units.GroupOpen() && !units.Marked()) {
    // MSGINFO counts what the group stored; undo takes it away.
    ctx.base.infoLoaded = false;
    DropHeldRecords(ctx.base);
  }
  // Without a group too: it lets go of the files kept open for the run.
  units.AbandonGroup();
}
