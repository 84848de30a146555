#include "outbound/BusyFlag.h"

#include <array>
#include <limits>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Text.h"
#include "outbound/OutboundNames.h"
#include "run/Log.h"

namespace {

// binkd looks for its own lower-case name; ours must be the same file.
std::string LowerText(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

// The process id written in a flag, -1 if it holds none.
std::int64_t FlagOwner(FileSystem& files, const std::string& path) {
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return -1;
  std::array<std::uint8_t, 32> bytes{};
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, bytes, got);
  files.CloseFile(handle);
  if (!r.ok()) return -1;
  std::int64_t pid = -1;
  for (std::size_t i = 0; i < got; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      pid = (pid < 0 ? 0 : pid * 10) + (c - '0');
      if (pid > 0x7fffffff) return -1;
    } else if (pid >= 0 || (c != ' ' && c != '\t')) {
      break;
    }
  }
  return pid;
}

// The flag appears with its process id in it: written under a temporary
// name first and linked into place, which fails if a flag is already there.
// Nothing is forced: a power loss may leave the flag without its id, and a
// flag without one from before the machine started is taken over.
// A file system without hard links gets the flag created directly.
bool CreateFlag(RunContext& ctx, const std::string& path, IoResult& result) {
  FileSystem& files = ctx.files();
  std::string text = std::to_string(ctx.platform.system.ProcessId()) + "\n";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string temporary = DirectoryOf(path) + "vn" + NameOf(path).substr(0, 8) + "bsy.tmp";
  FileHandle handle = kNoFile;
  result = files.CreateFile(temporary, handle);
  if (result.ok()) {
    result = files.WriteBytes(handle, bytes);
    files.CloseFile(handle);
    if (result.ok()) result = files.LinkFile(temporary, path);
    files.DeleteFile(temporary);
    if (result.ok() || result.error == DosError::FileExists) return result.ok();
  }
  result = files.CreateNewFile(path, handle);
  if (!result.ok()) return false;
  result = files.WriteBytes(handle, bytes);
  files.CloseFile(handle);
  return true;
}

bool OwnerEnded(RunContext& ctx, std::int64_t owner) {
  // Our own id on a flag we do not hold is a leftover of a process that
  // had our number before.
  return owner > 0 && (owner == ctx.platform.system.ProcessId() ||
                       !ctx.platform.system.ProcessAlive(static_cast<std::int32_t>(owner)));
}

// A flag without an id is left alone while its maker may still be about to
// write one; last changed before the machine started, it never will.
bool LeftBeforeBoot(RunContext& ctx, std::int64_t owner, std::int64_t modified) {
  if (owner >= 0) return false;
  const std::int64_t boot = ctx.platform.system.BootTime();
  return boot > 0 && modified < boot;
}

// Unknown counts as changed now.
std::int64_t ModifiedOf(FileSystem& files, const std::string& path) {
  std::vector<DirEntry> found;
  if (!files.FindFiles(path, found).ok() || found.size() != 1) return std::numeric_limits<std::int64_t>::max();
  return found.front().modified;
}

std::string LeftBy(std::int64_t owner) {
  return owner >= 0 ? "of ended process " + std::to_string(owner) : "left before the machine started";
}

}  // namespace

void RemoveEndedBusyFlags(RunContext& ctx) {
  FileSystem& files = ctx.files();
  for (const ZoneDirectory& zone : ZoneDirectories(ctx)) {
    std::vector<DirEntry> flags;
    if (!ListFiles(files, zone.path + "*.bsy", flags)) continue;
    for (const DirEntry& f : flags) {
      if (!f.isRegular || ctx.outbound.busyFlags.count(zone.path + f.name) > 0) continue;
      std::int64_t owner = FlagOwner(files, zone.path + f.name);
      if (!OwnerEnded(ctx, owner) && !LeftBeforeBoot(ctx, owner, f.modified)) continue;
      IoResult removed = files.DeleteFile(zone.path + f.name);
      if (removed.ok()) {
        LogLine(ctx, 4, "Removed busy flag " + zone.path + f.name + " " + LeftBy(owner));
      } else if (removed.error != DosError::FileNotFound) {
        LogLine(ctx, 2, "Busy flag " + zone.path + f.name + " " + LeftBy(owner) +
                            " could not be removed - DOS Error = " + std::to_string(removed.code()));
      }
    }
  }
}

NodeBusyFlag::NodeBusyFlag(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node,
                           std::int16_t point)
    : ctx_(ctx) {
  std::string directory;
  if (point != 0 ? !EnsurePointDirectory(ctx, zone, net, node, directory)
                 : !EnsureOutboundDirectory(ctx, zone, directory)) {
    LogLine(ctx, 4, "Outbound directory " + directory + " cannot be created - " +
                        NodeText(zone, net, node) + " skipped");
    return;
  }
  path_ = directory + LowerText(point != 0 ? NodeName(0, point) : NodeName(net, node)) + ".bsy";
  auto& held = ctx.outbound.busyFlags;
  if (auto it = held.find(path_); it != held.end()) {
    ++it->second;
    held_ = true;
    return;
  }
  IoResult r;
  if (!CreateFlag(ctx, path_, r)) {
    if (r.error != DosError::FileExists) {
      LogLine(ctx, 4, "Busy flag " + path_ + " cannot be created - " + NodeText(zone, net, node) +
                          " skipped");
      return;
    }
    std::int64_t owner = FlagOwner(ctx.files(), path_);
    if (!OwnerEnded(ctx, owner) && !LeftBeforeBoot(ctx, owner, ModifiedOf(ctx.files(), path_))) {
      LogLine(ctx, 4, "Node " + NodeText(zone, net, node) + " is busy - skipped this pass");
      return;
    }
    LogLine(ctx, 4, "Taking over busy flag " + path_ + " " + LeftBy(owner));
    ctx.files().DeleteFile(path_);
    if (!CreateFlag(ctx, path_, r)) {
      LogLine(ctx, 4, "Node " + NodeText(zone, net, node) + " is busy - skipped this pass");
      return;
    }
  }
  held[path_] = 1;
  held_ = true;
}

NodeBusyFlag::~NodeBusyFlag() {
  if (!held_) return;
  try {
    auto& held = ctx_.outbound.busyFlags;
    auto it = held.find(path_);
    if (it == held.end() || --it->second > 0) return;
    held.erase(it);
    IoResult removed = ctx_.files().DeleteFile(path_);
    // The mailer would see the node busy until a later run takes the flag over.
    if (!removed.ok() && removed.error != DosError::FileNotFound) {
      LogLine(ctx_, 2, "Busy flag " + path_ + " could not be removed - DOS Error = " +
                           std::to_string(static_cast<int>(removed.code())));
    }
  } catch (...) {
    // A dying process leaves the flag; the next run takes it over.
  }
}
