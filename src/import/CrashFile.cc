/*
 * Keeps a packet's progress on disk for the next run, and beside it a mark naming a message that
 * may have stopped the last one. WriteCrashFile first settles the side file's boot id, then
 * creates the record or rewrites it in place; OpenCrashFile takes up an existing record for
 * rewriting. A mark set by MarkResumedMessage or MarkPoisonRead stays until ClearResumeMark
 * empties it, so a run that dies meanwhile leaves it to be found. The open file, its mapping and
 * the side file's flags live in ctx.inbound.
 */
#include "import/CrashFile.h"

#include <array>

#include "foundation/Termination.h"

namespace {

// Ends through the exit procedure that do not say the message itself is at
// fault: a configuration fault, lack of disk space, a user break, a full disk.
bool ClearsMark(int termination) {
  return termination == kConfigurationFatalCode || termination == kDiskSpaceFatalCode || termination == kUserBreakCode ||
         termination == static_cast<int>(DosError::DiskFull);
}

void WriteCrashMark(RunContext& ctx, const CrashMark& mark) {
  std::array<std::uint8_t, kCrashMarkBytes> bytes{};
  EncodeCrashMark(mark, bytes);
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(CrashMarkFileName(ctx), handle));
  IoResult written = files.WriteBytes(handle, bytes);
  // Closed before the result is judged: RequireIo ends the run on a write error, with the handle
  // still open otherwise.
  files.CloseFile(handle);
  RequireIo(written);
}

// The record is rewritten through a shared mapping: a kill keeps what the
// page cache holds, which is all the record is for (it is never forced).
void MapCrashFile(RunContext& ctx) {
  IoResult mapped =
      ctx.platform.files.MapForWriting(ctx.inbound.crashFile, kCrashRecordBytes, ctx.inbound.crashMapping);
  // Not an error: without a mapping WriteCrashFile writes through the handle and tries to map
  // again.
  if (!mapped.ok()) ctx.inbound.crashMapping.reset();
}

void CloseCrashFile(RunContext& ctx) {
  ctx.inbound.crashMapping.reset();
  if (ctx.inbound.crashFile != kNoFile) {
    ctx.files().CloseFile(ctx.inbound.crashFile);
    ctx.inbound.crashFile = kNoFile;
  }
}

void WriteBootId(RunContext& ctx) {
  if (ctx.inbound.bootIdWritten) return;
  CrashMark mark;
  std::string boot = CurrentBootId(ctx);
  // A mark of this boot is kept whole, packet and offset included; one of another boot, or an
  // unreadable one, gives way to one that marks no message.
  if (!ReadCrashMark(ctx, mark) || mark.bootId != boot) WriteCrashMark(ctx, CrashMark{boot, "", 0});
  ctx.inbound.bootIdWritten = true;
}

}  // namespace

std::string CrashFileName(const RunContext& ctx) { return ctx.settings.quarnPath + "Varno.CRF"; }

std::string CrashMarkFileName(const RunContext& ctx) { return ctx.settings.quarnPath + "Varno.CRM"; }

void WriteCrashFile(RunContext& ctx) {
  std::array<std::uint8_t, kCrashRecordBytes> bytes{};
  EncodeCrashRecord(ctx.crash, bytes);
  FileSystem& files = ctx.files();
  FileHandle& handle = ctx.inbound.crashFile;
  WriteBootId(ctx);
  if (ctx.inbound.crashMapping != nullptr) {
    RequireIo(ctx.inbound.crashMapping->Store(0, bytes));
    return;
  }
  if (handle == kNoFile) RequireIo(files.CreateFile(CrashFileName(ctx), handle));
  RequireIo(files.WriteAt(handle, 0, bytes));
  MapCrashFile(ctx);
}

void RemoveCrashFile(RunContext& ctx) {
  FileSystem& files = ctx.files();
  CloseCrashFile(ctx);
  IoResult removed = files.DeleteFile(CrashFileName(ctx));
  if (removed.error != DosError::FileNotFound) RequireIo(removed);
}

bool OpenCrashFile(RunContext& ctx) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(CrashFileName(ctx), OpenMode::ReadWrite, handle).ok()) return false;
  std::array<std::uint8_t, kCrashRecordBytes> bytes{};
  std::size_t got = 0;
  IoResult read = files.ReadBytes(handle, bytes, got);
  if (!read.ok() || got < bytes.size() || !DecodeCrashRecord(bytes, ctx.crash)) {
    files.CloseFile(handle);
    return false;
  }
  // Kept open: the resume rewrites the record in place.
  ctx.inbound.crashFile = handle;
  MapCrashFile(ctx);
  return true;
}

bool ReadCrashMark(RunContext& ctx, CrashMark& mark) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(CrashMarkFileName(ctx), OpenMode::Read, handle).ok()) return false;
  std::array<std::uint8_t, kCrashMarkBytes> bytes{};
  std::size_t got = 0;
  IoResult read = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  return read.ok() && got == bytes.size() && DecodeCrashMark(bytes, mark);
}

std::string CurrentBootId(RunContext& ctx) {
  std::string boot = ctx.platform.system.BootId();
  // One byte of the field is its length, so 63 characters fit; a longer id left uncut would never
  // equal the one read back.
  return boot.substr(0, kCrashMarkBootIdBytes - 1);
}

bool WrittenThisBoot(RunContext& ctx, const CrashMark& mark) {
  std::string boot = CurrentBootId(ctx);
  // Two unknown ids would compare equal, so an empty one does not count as this boot.
  return !boot.empty() && mark.bootId == boot;
}

// Has to run before TossPacket, which sets ctx.crash.resumeOffset back to 0.
void MarkResumedMessage(RunContext& ctx) {
  WriteCrashMark(ctx, CrashMark{CurrentBootId(ctx), ctx.crash.packetName, ctx.crash.resumeOffset});
  ctx.inbound.bootIdWritten = true;
  ctx.inbound.marked = true;
}

// The offset stored negated tells this mark from the one of a retried
// message.
void MarkPoisonRead(RunContext& ctx, const std::string& packet, std::int32_t offset) {
  WriteCrashMark(ctx, CrashMark{CurrentBootId(ctx), packet, -offset});
  ctx.inbound.marked = true;
}

bool DiedReadingPoison(const CrashMark& mark, const std::string& packet, std::int32_t offset) {
  // For offset 1200 the retry mark holds 1200 and the poison mark -1200, and just the latter
  // matches. Offset 0 is ruled out because its negation is 0 as well.
  return offset > 0 && mark.packetName == packet && mark.resumeOffset == -offset;
}

void ClearResumeMark(RunContext& ctx) {
  // RunMessageLoop can get here after each message; without this test every such call would
  // rewrite the side file.
  if (!ctx.inbound.marked) return;
  WriteCrashMark(ctx, CrashMark{CurrentBootId(ctx), "", 0});
  ctx.inbound.marked = false;
}

void SaveCrashFileAtExit(RunContext& ctx, int termination) {
  if (ctx.crash.inProgress == 1) WriteCrashFile(ctx);
  CloseCrashFile(ctx);
  // After other ends a mark stays, so that the next run can tell a second death at the same offset
  // from a first.
  if (ClearsMark(termination)) ClearResumeMark(ctx);
}
