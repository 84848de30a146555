#include "run/RunLock.h"

#include <cstdlib>
#include <vector>

#include "foundation/Termination.h"

namespace {

struct LockOwner {
  bool readable = false;
  std::int32_t pid = 0;
  std::string bootId;
  std::string content;
};

std::string LockLine(System& system) {
  return std::to_string(system.ProcessId()) + " " + system.BootId() + "\n";
}

LockOwner ReadLockOwner(FileSystem& files, const std::string& path) {
  LockOwner owner;
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return owner;
  std::vector<std::uint8_t> buffer(256);
  std::size_t got = 0;
  IoResult r = files.ReadBytes(handle, buffer, got);
  files.CloseFile(handle);
  if (!r.ok()) return owner;
  owner.readable = true;
  owner.content.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  const char* text = owner.content.c_str();
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  owner.pid = pid > 0 && pid <= 0x7FFFFFFF ? static_cast<std::int32_t>(pid) : 0;
  std::string rest(end);
  std::size_t from = rest.find_first_not_of(' ');
  std::size_t to = rest.find_first_of(" \r\n", from);
  if (from != std::string::npos) owner.bootId = rest.substr(from, to - from);
  return owner;
}

bool OwnerAlive(System& system, const LockOwner& owner) {
  // The lock appears with its whole line (see CreateLock), so one without a
  // process id is damaged and held by nobody.
  if (owner.pid == 0 || owner.pid == system.ProcessId()) return false;
  std::string boot = system.BootId();
  if (!owner.bootId.empty() && !boot.empty() && owner.bootId != boot) return false;
  return system.ProcessAlive(owner.pid);
}

// The line is written under a name of our own and then linked to the lock's
// name, which fails if the lock exists: the lock never exists without its
// owner's line, even when a run dies halfway through taking it.
bool CreateLock(FileSystem& files, System& system, const std::string& path) {
  std::string own = path + "." + std::to_string(system.ProcessId());
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(own, handle));
  std::string line = LockLine(system);
  IoResult written = files.WriteBytes(
      handle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  files.CloseFile(handle);
  if (!written.ok()) {
    files.DeleteFile(own);
    RequireIo(written);
  }
  IoResult linked = files.LinkFile(own, path);
  files.DeleteFile(own);
  if (linked.error == DosError::FileExists) return false;
  if (linked.ok()) return true;
  // A file system without hard links: an exclusive create, whose line
  // follows at once.
  IoResult created = files.CreateNewFile(path, handle);
  if (created.error == DosError::FileExists) return false;
  RequireIo(created);
  written = files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  files.CloseFile(handle);
  if (!written.ok()) {
    files.DeleteFile(path);
    RequireIo(written);
  }
  return true;
}

// The process id at the end of a private lock name, 0 if it has none.
std::int32_t PrivateNameOwner(const std::string& name) {
  std::string prefix = std::string(kRunLockName) + ".";
  if (name.size() <= prefix.size()) return 0;
  std::string rest = name.substr(prefix.size());
  if (rest.compare(0, 3, "old") == 0) rest = rest.substr(3);
  if (rest.empty() || rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string::npos) return 0;
  long pid = std::strtol(rest.c_str(), nullptr, 10);
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<std::int32_t>(pid) : 0;
}

void RemoveLeftovers(FileSystem& files, System& system, const std::string& directory, RunLockResult& result) {
  std::vector<DirEntry> found;
  if (!files.FindFiles(directory + kRunLockName + ".*", found).ok()) return;
  for (const DirEntry& e : found) {
    std::int32_t pid = PrivateNameOwner(e.name);
    if (pid == 0 || pid == system.ProcessId() || system.ProcessAlive(pid)) continue;
    if (files.DeleteFile(directory + e.name).ok()) result.leftoversRemoved.push_back(directory + e.name);
  }
}

}  // namespace

RunLockResult TakeRunLock(FileSystem& files, System& system, const std::string& directory) {
  RunLockResult result;
  result.path = directory + kRunLockName;
  bool tookOver = false;
  // Each round either creates the lock, finds a live owner, or moves a dead
  // owner's lock aside; two runs taking over at once cannot both win, as only
  // one rename of the dead lock succeeds.
  for (int round = 0; round < 4; ++round) {
    if (CreateLock(files, system, result.path)) {
      result.outcome = tookOver ? RunLockOutcome::TakenOver : RunLockOutcome::Taken;
      RemoveLeftovers(files, system, directory, result);
      return result;
    }
    LockOwner owner = ReadLockOwner(files, result.path);
    if (!owner.readable) continue;  // gone between the create and the read
    result.ownerPid = owner.pid;
    if (OwnerAlive(system, owner)) {
      result.outcome = RunLockOutcome::Busy;
      return result;
    }
    std::string aside = result.path + ".old" + std::to_string(system.ProcessId());
    files.DeleteFile(aside);
    if (!files.RenameFile(result.path, aside).ok()) continue;
    LockOwner moved = ReadLockOwner(files, aside);
    if (moved.content != owner.content) {
      // A live run replaced the dead lock between our read and the rename.
      files.RenameFile(aside, result.path);
      continue;
    }
    files.DeleteFile(aside);
    tookOver = true;
  }
  result.outcome = RunLockOutcome::Busy;
  return result;
}

void ReleaseRunLock(FileSystem& files, System& system, const std::string& directory) {
  std::string path = directory + kRunLockName;
  LockOwner owner = ReadLockOwner(files, path);
  if (owner.readable && owner.pid == system.ProcessId()) files.DeleteFile(path);
}
