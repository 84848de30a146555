/*
 * Guards a file that is about to grow: EnsureSpace opens or creates it, checks free space and file
 * size, and hands back the open handle if both pass. Otherwise it closes the file, has the waiting
 * packets sent once to gain room and checks again. A second failure is logged and fatal. The flag
 * in ctx.space keeps a free-up from starting another.
 */
#include "run/DiskSpace.h"

#include <limits>

#include "foundation/Termination.h"
#include "run/Log.h"

namespace {

FileHandle OpenOrCreate(RunContext& ctx, const std::string& name) {
  FileSystem& files = ctx.files();
  FileHandle handle = kNoFile;
  IoResult opened = files.OpenFile(name, OpenMode::ReadWrite, handle);
  // Only a missing file leads to creation; other errors go straight to RequireIo.
  if (opened.error == DosError::FileNotFound) {
    // Exclusive, so that a file appearing meanwhile is opened, not emptied.
    opened = files.CreateNewFile(name, handle);
    if (opened.error == DosError::FileExists) opened = files.OpenFile(name, OpenMode::ReadWrite, handle);
  }
  RequireIo(opened);
  return handle;
}

struct SpaceCheck {
  std::int64_t size = 0;
  std::string failure;  // empty when both checks pass
};

SpaceCheck CheckSpace(RunContext& ctx, const std::string& name, FileHandle handle) {
  FileSystem& files = ctx.files();
  SpaceCheck check;
  RequireIo(files.FileSize(handle, check.size));
  std::uint64_t available = 0;
  // An unreadable free space counts as none, so the check fails.
  std::int64_t free = -1;
  if (files.FreeSpace(name, available).ok()) {
    // Clamped, since a larger unsigned value would turn negative in the signed sum.
    free = available > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(available);
  }
  std::int32_t maxKB = ctx.settings.maxPacketKB > 0 ? ctx.settings.maxPacketKB : kDefaultMaxPacketKB;
  std::int64_t messageSize = ctx.message.packedSize;
  // Written so that a free space near the top of int64 cannot overflow.
  bool spaceOk = free >= 0 && free - messageSize - kDiskSpaceMargin > 2 * check.size;
  // The limit itself is allowed: at 100 KB a file of 102400 bytes passes, one of 102401 does not.
  // The message to be added is not counted.
  bool sizeOk = check.size <= std::int64_t{maxKB} * 1024;
  if (!spaceOk) {
    check.failure = "space check failed: " + std::to_string(free) + " bytes free, " +
                    std::to_string(messageSize) + " for the message and twice the file's " +
                    std::to_string(check.size) + " bytes leave no more than the " +
                    std::to_string(kDiskSpaceMargin) + "-byte margin";
  }
  if (!sizeOk) {
    if (!check.failure.empty()) check.failure += "; ";
    check.failure += "size check failed: " + std::to_string(check.size) + " bytes is over MaxPacketKB " +
                     std::to_string(maxKB) + " KB";
  }
  return check;
}

void CloseAndDropIfEmpty(RunContext& ctx, const std::string& name, FileHandle handle, std::int64_t size) {
  FileSystem& files = ctx.files();
  files.CloseFile(handle);
  // An empty file holds nothing to keep; most often the guard made it.
  if (size == 0) files.DeleteFile(name);
}

// Sends the waiting packets once; returns what it did, for the log.
std::string FreeUp(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  if (!s.netPacket && !s.echoPacket && !s.pktForward) return "no packets sent, NP, EP and PF are off";
  if (ctx.roomMaker == nullptr) return "no packets sent, nothing here sends them";
  ctx.space.freeingUp = true;
  try {
    // Sending may itself call EnsureSpace; the flag makes such a call fail rather than recurse.
    ctx.roomMaker->SendWaitingPackets(ctx);
  } catch (...) {
    // Cleared on an exception too, or later calls would never try a free-up again.
    ctx.space.freeingUp = false;
    throw;
  }
  ctx.space.freeingUp = false;
  return "the waiting packets were sent";
}

}  // namespace

// On success the caller owns the open handle and must close it. size may be null; otherwise it
// receives the file's length, and only on success.
FileHandle EnsureSpace(RunContext& ctx, const std::string& name, std::int64_t* size) {
  FileHandle handle = OpenOrCreate(ctx, name);
  SpaceCheck check = CheckSpace(ctx, name, handle);
  if (check.failure.empty()) {
    if (size != nullptr) *size = check.size;
    return handle;
  }
  // Closed before the free-up, so the file is not held open while packets are sent.
  CloseAndDropIfEmpty(ctx, name, handle, check.size);

  std::string freeUp;
  if (ctx.space.freeingUp) {
    freeUp = "a free-up is already running, none started";
  } else {
    LogLine(ctx, 6, " ");
    LogLine(ctx, 4, "Attempting to free up disk space");
    freeUp = FreeUp(ctx);
    // Opened anew by name, because the file may have been dropped above or changed by the sending.
    handle = OpenOrCreate(ctx, name);
    check = CheckSpace(ctx, name, handle);
    if (check.failure.empty()) {
      LogLine(ctx, 5, "Minimum free disk space achieved - resuming");
      if (size != nullptr) *size = check.size;
      return handle;
    }
    CloseAndDropIfEmpty(ctx, name, handle, check.size);
  }
  // Both paths meet here: after a free-up the failure text is that of the second check.
  LogLine(ctx, 4, name + ": " + check.failure + "; " + freeUp);
  FatalError(ctx, 3, "Insufficient Disk Space to add to " + name);
}
