#include "import/UnitRecovery.h"

#include <array>
#include <vector>

#include "foundation/Text.h"
#include "hudson/BaseFiles.h"
#include "import/CrashFile.h"
#include "keyedfile/KeyedFileJournal.h"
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
  for (const char* name : kWatchedBaseFiles) units.Watch(BaseFileName(ctx, name));
  units.Guard(BaseFileName(ctx, "MSGINFO.BBS"));

  UnitFiles::RecoveryReport report = units.Recover(SignatureFileName(ctx));
  std::string packet = report.input.path.empty() ? InterruptedPacket(ctx) : report.input.path;
  switch (report.result) {
    case UnitFiles::Recovery::Nothing:
      break;
    case UnitFiles::Recovery::Refused:
      FatalError(ctx, 2, "Message base changed since the interrupted run of " + packet + "; nothing was undone");
    case UnitFiles::Recovery::Undone:
      ctx.inbound.undone = true;
      LogLine(ctx, 5, "What the interrupted run did with " + packet + " was undone");
      break;
    case UnitFiles::Recovery::RolledForward:
      LogLine(ctx, 5, "What the interrupted run did with " + packet + " was finished");
      break;
  }
}

void BeginPacketGroup(RunContext& ctx, const std::string& packet, std::int32_t start) {
  UnitFiles& units = ctx.units;
  UnitInput input{packet, 0, 0, start, 0};
  std::vector<DirEntry> found;
  if (ctx.platform.files.FindFiles(packet, found).ok()) {
    const std::string leaf = UpperText(packet.substr(packet.find_last_of('/') + 1));
    for (const DirEntry& e : found) {
      if (UpperText(e.name) != leaf) continue;
      input.size = e.size;
      input.modified = e.modified;
    }
  }
  units.BeginGroup(ctx.signatures.open ? &ctx.signatures.file : nullptr);
  units.BeginUnit(input);
}

void EndPacketGroup(RunContext& ctx, bool usedUp) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) return;
  units.SetUnitNext(usedUp ? -1 : 0);
  units.EndGroup([&] {
    if (ctx.router != nullptr) ctx.router->FinishPacket(ctx);
  });
}

void AbandonUnits(RunContext& ctx) {
  UnitFiles& units = ctx.units;
  if (!units.GroupOpen()) return;
  if (!units.Marked()) {
    // MSGINFO counts what the group stored; undo takes it away.
    ctx.base.infoLoaded = false;
  }
  units.AbandonGroup();
}
