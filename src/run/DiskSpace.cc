#include "run/DiskSpace.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "foundation/FileIo.h"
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

SpaceAccount& AccountOf(RunContext& ctx, std::string_view directory) {
  std::vector<SpaceAccount>& accounts = ctx.space.accounts;
  for (SpaceAccount& a : accounts) {
    if (a.directory == directory) return a;
  }
  accounts.push_back(SpaceAccount{std::string(directory), -1, 0});
  accounts.back().written = kRemeasureAfter;  // never measured
  return accounts.back();
}

void Measure(RunContext& ctx, SpaceAccount& account) {
  std::uint64_t available = 0;
  // An unreadable free space counts as none, so the check fails.
  account.measured = -1;
  if (ctx.files().FreeSpace(DirectoryToOpen(account.directory + "x"), available).ok()) {
    account.measured = available > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? std::numeric_limits<std::int64_t>::max()
                           : static_cast<std::int64_t>(available);
  }
  account.written = 0;
}

// Free space left over the limit; negative or zero fails. Written so that a
// free space near the top of int64 cannot overflow.
std::int64_t Headroom(const SpaceAccount& a, std::int64_t size, std::int64_t bytes) {
  if (a.measured < 0) return -1;
  return a.measured - a.written - bytes - kDiskSpaceMargin - 2 * size;
}

// The directory part of `path` as DirectoryOf gives it, without a copy: the
// checks run for every copy of every message.
std::string_view DirectoryPart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
}

std::string Checked(RunContext& ctx, std::string_view directory, std::int64_t size, std::int64_t bytes,
                    bool count) {
  SpaceAccount& account = AccountOf(ctx, directory);
  if (account.written >= kRemeasureAfter || Headroom(account, size, bytes) <= kRemeasureNear) Measure(ctx, account);
  if (Headroom(account, size, bytes) > 0) {
    if (count) account.written += bytes;
    return "";
  }
  return "space check failed: " + std::to_string(account.measured - account.written) + " bytes free, " +
         std::to_string(bytes) + " for the message and twice the file's " + std::to_string(size) +
         " bytes leave no more than the " + std::to_string(kDiskSpaceMargin) + "-byte margin";
}

std::int64_t MaxPacketBytes(const RunContext& ctx) {
  std::int32_t maxKB = ctx.settings.maxPacketKB > 0 ? ctx.settings.maxPacketKB : kDefaultMaxPacketKB;
  return std::int64_t{maxKB} * 1024;
}

struct SpaceCheck {
  std::int64_t size = 0;
  std::string failure;  // empty when both checks pass
};

SpaceCheck CheckFile(RunContext& ctx, const std::string& name, FileHandle handle) {
  SpaceCheck check;
  RequireIo(ctx.files().FileSize(handle, check.size));
  check.failure = CheckRoom(ctx, name, check.size, ctx.message.packedSize);
  if (check.size > MaxPacketBytes(ctx)) {
    if (!check.failure.empty()) check.failure += "; ";
    check.failure += "size check failed: " + std::to_string(check.size) + " bytes is over MaxPacketKB " +
                     std::to_string(MaxPacketBytes(ctx) / 1024) + " KB";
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
    ctx.roomMaker->SendWaitingPackets(ctx);
  } catch (...) {
    ctx.space.freeingUp = false;
    throw;
  }
  ctx.space.freeingUp = false;
  ForgetFreeSpace(ctx);
  return "the waiting packets were sent";
}

std::string NoFreeUpReason(const RunContext& ctx) {
  return ctx.space.freeingUp ? "a free-up is already running, none started"
                             : "a unit is open, none started";
}

std::int32_t CopiesPerMessage(RunContext& ctx) {
  if (ctx.space.copiesPerMessage == 0) {
    std::int32_t most = 0;
    for (const AreaEntry* a = ctx.areas.head.get(); a != nullptr; a = a->next.get()) {
      std::int32_t links = 0;
      ForEachLink(a->links, [&](const LinkEntry&) {
        ++links;
        return true;
      });
      most = std::max(most, links);
    }
    // The base or a message directory besides the links' packets.
    ctx.space.copiesPerMessage = most + 1;
  }
  return ctx.space.copiesPerMessage;
}

// A copy carries our SEEN-BY and PATH entries and a note line besides the
// message read.
constexpr std::int64_t kCopySlack = 512;

void GatherMessageNeeds(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  std::vector<MessageNeed>& needs = ctx.space.messageNeeds;
  needs.clear();
  auto add = [&](const std::string& path, std::int64_t size, std::int64_t copies) {
    if (path.empty()) return;
    std::string directory = DirectoryOf(path + "x");
    for (MessageNeed& n : needs) {
      if (n.directory == directory) {
        n.size = std::max(n.size, size);
        n.copies += copies;
        return;
      }
    }
    needs.push_back(MessageNeed{directory, size, copies});
  };
  if (s.echoPacket || s.netPacket) add(s.archivePath, MaxPacketBytes(ctx), CopiesPerMessage(ctx));
  add(s.bbsPath, 0, 1);
  add(s.mailPath, 0, 1);
  add(s.dupPath, 0, 1);
  add(s.badPath, 0, 1);
  ctx.space.messageNeedsKnown = true;
}

std::string MessageFailure(RunContext& ctx, std::string* where) {
  if (!ctx.space.messageNeedsKnown) GatherMessageNeeds(ctx);
  const std::int64_t copy = std::int64_t{ctx.message.packedSize} + kCopySlack;
  for (const MessageNeed& n : ctx.space.messageNeeds) {
    std::string failure = Checked(ctx, n.directory, n.size, copy * n.copies, false);
    if (!failure.empty()) {
      if (where != nullptr) *where = n.directory;
      return failure;
    }
  }
  return "";
}

}  // namespace

std::string CheckRoom(RunContext& ctx, const std::string& path, std::int64_t size, std::int64_t bytes) {
  return Checked(ctx, DirectoryPart(path), size, bytes, true);
}

void ForgetFreeSpace(RunContext& ctx) { ctx.space.accounts.clear(); }

bool FreeUpAllowed(const RunContext& ctx) { return !ctx.space.freeingUp && !ctx.units.GroupOpen(); }

void EndForLackOfSpace(RunContext& ctx, const std::string& name, const std::string& failure,
                       const std::string& freeUp) {
  LogLine(ctx, 4, name + ": " + failure + "; " + freeUp);
  FatalError(ctx, 3, "Insufficient Disk Space to add to " + name);
}

FileHandle EnsureSpace(RunContext& ctx, const std::string& name, std::int64_t* size) {
  FileHandle handle = OpenOrCreate(ctx, name);
  SpaceCheck check = CheckFile(ctx, name, handle);
  if (check.failure.empty()) {
    if (size != nullptr) *size = check.size;
    return handle;
  }
  CloseAndDropIfEmpty(ctx, name, handle, check.size);

  std::string freeUp;
  if (!FreeUpAllowed(ctx)) {
    freeUp = NoFreeUpReason(ctx);
  } else {
    LogLine(ctx, 6, " ");
    LogLine(ctx, 4, "Attempting to free up disk space");
    freeUp = FreeUp(ctx);
    handle = OpenOrCreate(ctx, name);
    check = CheckFile(ctx, name, handle);
    if (check.failure.empty()) {
      LogLine(ctx, 5, "Minimum free disk space achieved - resuming");
      if (size != nullptr) *size = check.size;
      return handle;
    }
    CloseAndDropIfEmpty(ctx, name, handle, check.size);
  }
  EndForLackOfSpace(ctx, name, check.failure, freeUp);
}

void EnsureRoomFor(RunContext& ctx, const std::string& directory, std::int64_t bytes) {
  std::string failure = CheckRoom(ctx, directory, 0, bytes);
  if (failure.empty()) return;
  std::string freeUp = NoFreeUpReason(ctx);
  if (FreeUpAllowed(ctx)) {
    LogLine(ctx, 6, " ");
    LogLine(ctx, 4, "Attempting to free up disk space");
    freeUp = FreeUp(ctx);
    failure = CheckRoom(ctx, directory, 0, bytes);
    if (failure.empty()) {
      LogLine(ctx, 5, "Minimum free disk space achieved - resuming");
      return;
    }
  }
  EndForLackOfSpace(ctx, directory, failure, freeUp);
}

void ProbeSpace(RunContext& ctx, const std::string& name) {
  if (!ctx.space.probeMade) {
    RequireIo(ctx.files().CloseFile(EnsureSpace(ctx, name)));
    ctx.space.probeMade = true;
    return;
  }
  EnsureRoomFor(ctx, name, ctx.message.packedSize);
}

bool RoomForMessage(RunContext& ctx) { return MessageFailure(ctx, nullptr).empty(); }

void FreeUpBeforeMessage(RunContext& ctx) {
  LogLine(ctx, 6, " ");
  LogLine(ctx, 4, "Attempting to free up disk space");
  std::string freeUp = FreeUp(ctx);
  std::string where;
  std::string failure = MessageFailure(ctx, &where);
  if (failure.empty()) {
    LogLine(ctx, 5, "Minimum free disk space achieved - resuming");
    return;
  }
  EndForLackOfSpace(ctx, where, failure, freeUp);
}
