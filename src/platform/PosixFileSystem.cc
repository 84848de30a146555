#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". The paths "/" and "." are their own
// parents, which ends the climb in FreeSpace.
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat does not follow links, so a symlink whose target is gone still counts as an existing name.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a symlink to a directory passes as one.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks for `leaf` in `directory` ignoring case; the exact name wins. A
// directory that cannot be read sets `error` (errno): not finding a name
// there does not mean it is missing.
bool FindLeaf(const std::string& directory, const std::string& leaf, std::string& match, int& error,
              NameCache* cache) {
  error = 0;
  std::string exact = directory == "/" ? "/" + leaf : directory + "/" + leaf;
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) {
    match = leaf;
    return true;
  }
  if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) {
    error = errno;
    return false;
  }
  if (cache != nullptr) return cache->Find(directory, leaf, match, error);
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return false;
  }
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, leaf.c_str()) == 0) {
      match = entry->d_name;
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string Join(const std::string& directory, const std::string& leaf) {
  if (directory.empty()) return leaf;
  if (directory.back() == '/') return directory + leaf;
  return directory + "/" + leaf;
}

// The entry of `name` at `path`, from its own lstat `own`: what it points to
// for a link.
DirEntry Describe(const std::string& name, const std::string& path, const struct stat& own) {
  DirEntry e;
  e.name = name;
  e.isRegular = S_ISREG(own.st_mode);
  struct stat target;
  const struct stat* st = &own;
  if (S_ISLNK(own.st_mode)) st = ::stat(path.c_str(), &target) == 0 ? &target : nullptr;
  if (st != nullptr) {
    e.size = st->st_size;
    e.modified = st->st_mtime;
    e.isDirectory = S_ISDIR(st->st_mode);
    e.device = static_cast<std::uint64_t>(st->st_dev);
    e.inode = static_cast<std::uint64_t>(st->st_ino);
  }
  return e;
}

// Resolves every directory component of `path` and leaves the leaf as given.
IoResult ResolveParent(const std::string& path, std::string& resolved, NameCache* cache) {
  std::string parent = ParentOf(path);
  std::string leaf = LeafOf(path);
  if (path.find('/') == std::string::npos) {
    resolved = leaf;
    return IoOk();
  }
  // A directory the cache knows is there as spelled.
  if (cache != nullptr && cache->Knows(parent)) {
    resolved = path;
    return IoOk();
  }
  std::string resolvedParent;
  IoResult r = ResolveExistingPath(parent, resolvedParent, cache);
  if (!r.ok()) {
    bool missing = r.error == DosError::FileNotFound || r.error == DosError::PathNotFound;
    return IoFail(missing ? DosError::PathNotFound : r.error, path);
  }
  if (!IsDirectory(resolvedParent)) return IoFail(DosError::PathNotFound, path);
  resolved = resolvedParent == "/" ? "/" + leaf : resolvedParent + "/" + leaf;
  return IoOk();
}

// The path of an existing file if one matches, else the path to create with
// the name exactly as given.
IoResult ResolveForCreate(const std::string& path, std::string& resolved, NameCache* cache) {
  if (ResolveExistingPath(path, resolved, cache).ok()) return IoOk();
  return ResolveParent(path, resolved, cache);
}

}  // namespace

// Several errno values share one DOS code, so callers that need a finer answer look at errno
// themselves, as CreateNewFile and LinkFile do for EEXIST.
DosError DosErrorFromErrno(int error) {
  switch (error) {
    case 0: return DosError::None;
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR: return DosError::PathNotFound;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return DosError::AccessDenied;
    case EBADF: return DosError::InvalidHandle;
    case ENOMEM: return DosError::NotEnoughMemory;
    case EINVAL: return DosError::InvalidAccessCode;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DosError::DiskFull;
    case EROFS: return DosError::WriteProtected;
    // The enum has no name for 17, but its fixed underlying type lets it hold the number, and
    // code() passes it on.
    case EXDEV: return static_cast<DosError>(17);  // cannot rename across drives
    case ENAMETOOLONG: return DosError::PathNotFound;
    default: return DosError::HardwareFailure;
  }
}

IoResult ResolveExistingPath(const std::string& path, std::string& resolved, NameCache* cache, bool exactMissing) {
  if (path.empty()) return IoFail(DosError::FileNotFound, path);
  if (!exactMissing && Exists(path)) {
    resolved = path;
    return IoOk();
  }
  // Most misses are new names in a directory spelled as on disk: only the
  // leaf needs looking for.
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < path.size()) {
    const std::string parent = ParentOf(path);
    const std::string leaf = path.substr(slash + 1);
    // A directory the cache knows needs no look of its own, and the exact
    // name was just tried.
    const bool known = cache != nullptr && cache->Knows(parent);
    if (known || IsDirectory(parent)) {
      std::string match;
      int error = 0;
      if (known ? cache->Find(parent, leaf, match, error) : FindLeaf(parent, leaf, match, error, cache)) {
        resolved = Join(parent, match);
        return IoOk();
      }
      if (error != 0) return IoFail(DosErrorFromErrno(error), path);
      // Known before but gone now: the walk below tells which part is missing.
      if (!known || cache->Knows(parent)) return IoFail(DosError::FileNotFound, path);
    }
  }
  std::string current;
  std::size_t pos = 0;
  if (path[0] == '/') {
    current = "/";
    pos = 1;
  }
  bool first = true;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    bool last = slash == std::string::npos;
    if (!part.empty() && part != ".") {
      std::string directory = current.empty() ? "." : current;
      std::string match;
      int error = 0;
      if (part == ".." || !FindLeaf(directory, part, match, error, cache)) {
        if (error != 0) return IoFail(DosErrorFromErrno(error), path);
        if (part != ".." || !Exists(Join(current, part))) {
          return IoFail(last ? DosError::FileNotFound : DosError::PathNotFound, path);
        }
        match = part;
      }
      current = first && current.empty() ? match : Join(current, match);
      if (!last && !IsDirectory(current)) return IoFail(DosError::PathNotFound, path);
    } else if (part == "." && current.empty()) {
      current = ".";
    }
    first = false;
    if (last) break;
    pos = slash + 1;
  }
  resolved = current;
  return IoOk();
}

PosixFileSystem::~PosixFileSystem() {
  // Every forcing handed over ends first: the pool closes the files its
  // users closed, the rest are closed here.
  pool_.reset();
  for (auto& [fd, state] : open_) ::close(fd);
}

void PosixFileSystem::NoteMoved(const std::string& source, const std::string& target) {
  // Only what still waits to be forced goes along: a file forced before its
  // rename (a run's thousands of new message files) needs only its
  // directory forced.
  if (writtenFiles_.erase(source) != 0) writtenFiles_.insert(target);
  for (auto& [fd, state] : open_) {
    if (state.path == source) state.path = target;
  }
  NoteNameChange(target);
  NoteNameChange(source);
  NoteName(source, false);
  NoteName(target, true);
}

void PosixFileSystem::NoteNameChange(const std::string& path) { changedDirectories_.insert(ParentOf(path)); }

void PosixFileSystem::NoteName(const std::string& path, bool present) {
  names_.Changed(ParentOf(path), LeafOf(path), present);
}

IoResult PosixFileSystem::Created(const std::string& path, int fd, FileHandle& handle) {
  open_[fd] = {path, true, {}};
  NoteNameChange(path);
  NoteName(path, true);
  handle = fd;
  return IoOk();
}

bool PosixFileSystem::QuickCreateNew(const std::string& path, FileHandle& handle, IoResult& result) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  const std::string parent = ParentOf(path);
  const std::string leaf = path.substr(slash + 1);
  if (!names_.Knows(parent)) return false;
  std::string match;
  int error = 0;
  if (names_.Find(parent, leaf, match, error)) {
    result = IoFail(DosError::FileExists, path);
    return true;
  }
  if (error != 0 || !names_.Knows(parent)) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    result = Created(path, fd, handle);
    return true;
  }
  if (errno == EEXIST) {
    names_.Appeared(parent, leaf);
    result = IoFail(DosError::FileExists, path);
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    names_.Forget(parent);
    return false;
  }
  result = IoFail(DosErrorFromErrno(errno), path);
  return true;
}

bool PosixFileSystem::QuickRename(const std::string& from, const std::string& to, IoResult& result) {
  const std::size_t fromSlash = from.find_last_of('/');
  const std::size_t toSlash = to.find_last_of('/');
  if (fromSlash == std::string::npos || toSlash == std::string::npos || toSlash + 1 == to.size()) return false;
  const std::string parent = ParentOf(to);
  const std::string leaf = to.substr(toSlash + 1);
  if (!names_.Knows(parent)) return false;
  // A change of case alone is the same DOS name: the slow path sees to it.
  if (ParentOf(from) == parent && ::strcasecmp(from.c_str() + fromSlash + 1, leaf.c_str()) == 0) return false;
  std::string match;
  int error = 0;
  if (names_.Find(parent, leaf, match, error) || error != 0 || !names_.Knows(parent)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    NoteMoved(from, to);
    result = IoOk();
    return true;
  }
  if (errno == EEXIST) {
    names_.Appeared(parent, leaf);
    result = IoFail(DosError::AccessDenied, to);
    return true;
  }
  // The source under another spelling, a directory gone, no RENAME_NOREPLACE.
  return false;
}

IoResult PosixFileSystem::OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) {
  handle = kNoFile;
  int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | (mode == OpenMode::Append ? O_APPEND : 0) | O_CLOEXEC;
  // The name as given is the common case and wins over other cases anyway;
  // only a miss pays for the case-blind search.
  std::string resolved = path;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    IoResult r = ResolveExistingPath(path, resolved, &names_, true);
    if (!r.ok()) return r;
    fd = ::open(resolved.c_str(), flags);
  }
  if (fd < 0) return IoFail(errno == EISDIR ? DosError::AccessDenied : DosErrorFromErrno(errno), path);
  // Opening a directory for writing fails by itself; for reading it does not.
  struct stat st;
  if (mode == OpenMode::Read && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return IoFail(DosError::AccessDenied, path);
  }
  open_[fd] = {resolved, false, {}};
  handle = fd;
  return IoOk();
}

IoResult PosixFileSystem::CreateFile(const std::string& path, FileHandle& handle) {
  handle = kNoFile;
  // The name as given wins over other cases: when it is there, one open
  // truncates it, with no look before.
  std::string resolved = path;
  int fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
  bool existed = fd >= 0;
  if (fd < 0) {
    if (errno != ENOENT) return IoFail(DosErrorFromErrno(errno), path);
    existed = ResolveExistingPath(path, resolved, &names_, true).ok();
    if (!existed) {
      IoResult r = ResolveParent(path, resolved, &names_);
      if (!r.ok()) return r;
    }
    fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return IoFail(DosErrorFromErrno(errno), path);
  }
  open_[fd] = {resolved, true, {}};
  NoteNameChange(resolved);
  // Truncating a file changes no name in its directory.
  if (!existed) NoteName(resolved, true);
  handle = fd;
  return IoOk();
}

IoResult PosixFileSystem::CreateNewFile(const std::string& path, FileHandle& handle) {
  handle = kNoFile;
  IoResult quick;
  if (QuickCreateNew(path, handle, quick)) return quick;
  std::string existing;
  if (ResolveExistingPath(path, existing, &names_).ok()) return IoFail(DosError::FileExists, path);
  std::string resolved;
  IoResult r = ResolveParent(path, resolved, &names_);
  if (!r.ok()) return r;
  int fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return IoFail(errno == EEXIST ? DosError::FileExists : DosErrorFromErrno(errno), path);
  return Created(resolved, fd, handle);
}

IoResult PosixFileSystem::CloseFile(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return IoFail(DosError::InvalidHandle, "");
  if (it->second.written) writtenFiles_.insert(it->second.path);
  std::string name = it->second.path;
  std::shared_ptr<ForcingPool::Job> early = std::move(it->second.early);
  open_.erase(it);
  if (early) {
    // Its forcing goes on; the next round waits for it and reports how it went.
    const bool poolCloses = Pool().CloseWhenDone(*early);
    orphans_.push_back({std::move(early), name});
    if (poolCloses) return IoOk();
  }
  if (::close(handle) != 0) return IoFail(DosErrorFromErrno(errno), name);
  return IoOk();
}

namespace {

// Reads until `buffer` is full or the file ends; `offset` -1 reads at the
// handle's position.
bool ReadAll(int fd, std::int64_t offset, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    ssize_t n = offset < 0 ? ::read(fd, buffer.data() + got, buffer.size() - got)
                           : ::pread(fd, buffer.data() + got, buffer.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of `bytes`; a write that takes nothing means a full disk.
IoResult WriteAll(int fd, std::int64_t offset, std::span<const std::uint8_t> bytes, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                           : ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return IoFail(DosErrorFromErrno(errno), path);
    if (n == 0) return IoFail(DosError::DiskFull, path);
    done += static_cast<std::size_t>(n);
  }
  return IoOk();
}

}  // namespace

IoResult PosixFileSystem::ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) {
  if (ReadAll(handle, -1, buffer, got)) return IoOk();
  return IoFail(errno == EBADF ? DosError::InvalidHandle : DosError::DeviceReadFault, NameOf(handle));
}

IoResult PosixFileSystem::ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                                 std::size_t& got) {
  got = 0;
  if (offset < 0) return IoFail(DosError::InvalidFunction, NameOf(handle));
  if (ReadAll(handle, offset, buffer, got)) return IoOk();
  return IoFail(errno == EBADF ? DosError::InvalidHandle : DosError::DeviceReadFault, NameOf(handle));
}

IoResult PosixFileSystem::WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) {
  auto it = open_.find(handle);
  if (it == open_.end()) return IoFail(DosError::InvalidHandle, "");
  it->second.written = true;
  return WriteAll(handle, -1, bytes, it->second.path);
}

IoResult PosixFileSystem::WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  auto it = open_.find(handle);
  if (it == open_.end()) return IoFail(DosError::InvalidHandle, "");
  if (offset < 0) return IoFail(DosError::InvalidFunction, it->second.path);
  it->second.written = true;
  return WriteAll(handle, offset, bytes, it->second.path);
}

IoResult PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  if (offset < 0) return IoFail(DosError::InvalidFunction, NameOf(handle));
  if (::lseek(handle, offset, SEEK_SET) < 0) return IoFail(DosErrorFromErrno(errno), NameOf(handle));
  return IoOk();
}

IoResult PosixFileSystem::SeekToEnd(FileHandle handle) {
  if (::lseek(handle, 0, SEEK_END) < 0) return IoFail(DosErrorFromErrno(errno), NameOf(handle));
  return IoOk();
}

IoResult PosixFileSystem::FileSize(FileHandle handle, std::int64_t& size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return IoFail(DosErrorFromErrno(errno), NameOf(handle));
  size = st.st_size;
  return IoOk();
}

IoResult PosixFileSystem::Truncate(FileHandle handle) {
  off_t here = ::lseek(handle, 0, SEEK_CUR);
  if (here < 0 || ::ftruncate(handle, here) != 0) {
    return IoFail(DosErrorFromErrno(errno), NameOf(handle));
  }
  auto it = open_.find(handle);
  if (it != open_.end()) it->second.written = true;
  return IoOk();
}

IoResult PosixFileSystem::CommitFile(FileHandle handle) {
  // Writes go straight to the kernel, so a killed process already loses
  // nothing; forcing to the platter is ForceWrittenFiles' job.
  if (open_.find(handle) == open_.end()) return IoFail(DosError::InvalidHandle, "");
  return IoOk();
}

namespace {

// fsync of a file or directory by name; one that is gone has nothing left to
// force.
IoResult ForcePath(const std::string& path, bool directory) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? IoOk() : IoFail(DosErrorFromErrno(errno), path);
  int done = directory ? ::fsync(fd) : ::fdatasync(fd);
  IoResult result;
  // Some file systems cannot force a directory and say so with EINVAL.
  if (done != 0 && errno != EINVAL) result = IoFail(DosErrorFromErrno(errno), path);
  ::close(fd);
  return result;
}

}  // namespace

IoResult PosixFileSystem::ForceWrittenFiles() {
  IoResult result = WaitForOrphans();
  for (auto& [fd, state] : open_) {
    if (!state.early) continue;
    // Written since, it is forced again below.
    Pool().Wait(state.early);
    if (IoResult r = Failed(*state.early, state.path); !r.ok() && result.ok()) result = r;
    state.early.reset();
  }
  for (auto& [fd, state] : open_) {
    if (!state.written) continue;
    if (::fdatasync(fd) != 0 && result.ok()) result = IoFail(DosErrorFromErrno(errno), state.path);
    state.written = false;
    writtenFiles_.erase(state.path);
  }
  for (const std::string& path : writtenFiles_) {
    IoResult r = ForcePath(path, false);
    if (!r.ok() && result.ok()) result = r;
  }
  writtenFiles_.clear();
  for (const std::string& path : changedDirectories_) {
    IoResult r = ForcePath(path, true);
    if (!r.ok() && result.ok()) result = r;
  }
  changedDirectories_.clear();
  return result;
}

IoResult PosixFileSystem::ForceFile(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return IoFail(DosError::InvalidHandle, "");
  if (std::shared_ptr<ForcingPool::Job> early = std::move(it->second.early)) {
    Pool().Wait(early);
    IoResult r = Failed(*early, it->second.path);
    if (!r.ok() || !it->second.written) return r;
  }
  if (::fdatasync(handle) != 0) return IoFail(DosErrorFromErrno(errno), it->second.path);
  it->second.written = false;
  writtenFiles_.erase(it->second.path);
  return IoOk();
}

IoResult PosixFileSystem::ForceDirectory(const std::string& directory) {
  std::string resolved;
  IoResult r = ResolveExistingPath(directory.empty() ? "." : directory, resolved, &names_);
  if (!r.ok()) return r;
  std::string key = resolved.size() > 1 && resolved.back() == '/' ? resolved.substr(0, resolved.size() - 1) : resolved;
  r = ForcePath(key, true);
  if (r.ok()) changedDirectories_.erase(key);
  return r;
}

ForcingPool& PosixFileSystem::Pool() {
  if (!pool_) pool_ = std::make_unique<ForcingPool>();
  return *pool_;
}

IoResult PosixFileSystem::Failed(const ForcingPool::Job& job, const std::string& name) {
  return job.error == 0 ? IoOk() : IoFail(DosErrorFromErrno(job.error), name);
}

void PosixFileSystem::StartForcing(std::span<const FileHandle> handles) {
  std::vector<std::shared_ptr<ForcingPool::Job>> jobs;
  jobs.reserve(handles.size());
  for (FileHandle handle : handles) {
    auto it = open_.find(handle);
    if (it == open_.end()) continue;
    OpenFileState& state = it->second;
    // Running and nothing written since: it covers everything.
    if (state.early && !state.written) continue;
    if (state.early) orphans_.push_back({std::move(state.early), state.path});
    state.early = std::make_shared<ForcingPool::Job>();
    state.early->fd = handle;
    state.written = false;
    writtenFiles_.erase(state.path);
    jobs.push_back(state.early);
  }
  // Handed over in one go: one wake-up for the lot.
  Pool().Start(jobs);
}

IoResult PosixFileSystem::WaitForOrphans() {
  if (orphans_.empty()) return IoOk();
  std::vector<std::shared_ptr<ForcingPool::Job>> all;
  for (const Orphan& o : orphans_) all.push_back(o.job);
  Pool().Wait(all);
  IoResult result;
  for (const Orphan& o : orphans_) {
    if (IoResult r = Failed(*o.job, o.name); !r.ok() && result.ok()) result = r;
  }
  orphans_.clear();
  return result;
}

IoResult PosixFileSystem::ForceTogether(std::span<const FileHandle> files, std::span<const std::string> directories) {
  struct Entry {
    std::shared_ptr<ForcingPool::Job> job;
    std::string name;  // for its failure
  };
  std::vector<Entry> batch;
  batch.reserve(files.size() + directories.size());
  std::vector<std::shared_ptr<ForcingPool::Job>> fresh;
  for (FileHandle handle : files) {
    auto it = open_.find(handle);
    if (it == open_.end()) return IoFail(DosError::InvalidHandle, "");
    OpenFileState& state = it->second;
    if (state.early && !state.written) {
      // Running already and covering everything written.
      batch.push_back({std::move(state.early), state.path});
      continue;
    }
    // Written since its early forcing began: that one is waited for too.
    if (state.early) orphans_.push_back({std::move(state.early), state.path});
    auto job = std::make_shared<ForcingPool::Job>();
    job->fd = handle;
    fresh.push_back(job);
    batch.push_back({std::move(job), state.path});
    state.written = false;
    writtenFiles_.erase(state.path);
  }
  for (const std::string& directory : directories) {
    std::string resolved;
    // The name cache is ours alone: directories are resolved before the
    // forcings start.
    if (!ResolveExistingPath(directory.empty() ? "." : directory, resolved, &names_).ok()) continue;
    if (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    auto job = std::make_shared<ForcingPool::Job>();
    job->directory = resolved;
    fresh.push_back(job);
    batch.push_back({std::move(job), resolved});
  }
  if (batch.empty()) return WaitForOrphans();
  Pool().Start(fresh);
  std::vector<std::shared_ptr<ForcingPool::Job>> all;
  all.reserve(batch.size() + orphans_.size());
  for (const Entry& e : batch) all.push_back(e.job);
  for (const Orphan& o : orphans_) all.push_back(o.job);
  Pool().Wait(all);
  IoResult result;
  for (const Entry& e : batch) {
    if (IoResult r = Failed(*e.job, e.name); !r.ok()) {
      if (result.ok()) result = r;
      continue;
    }
    if (e.job->fd < 0) changedDirectories_.erase(e.job->directory);
  }
  if (IoResult r = WaitForOrphans(); !r.ok() && result.ok()) result = r;
  return result;
}

namespace {

class MappedFileView : public FileView {
 public:
  MappedFileView(void* at, std::size_t length) : at_(at), length_(length) {}
  ~MappedFileView() override { ::munmap(at_, length_); }
  MappedFileView(const MappedFileView&) = delete;
  MappedFileView& operator=(const MappedFileView&) = delete;
  std::span<const std::uint8_t> Bytes() const override { return {static_cast<const std::uint8_t*>(at_), length_}; }

 private:
  void* at_;
  std::size_t length_;
};

class SharedFileMapping : public FileMapping {
 public:
  SharedFileMapping(void* at, std::size_t length) : at_(static_cast<std::uint8_t*>(at)), length_(length) {}
  ~SharedFileMapping() override { ::munmap(at_, length_); }
  SharedFileMapping(const SharedFileMapping&) = delete;
  SharedFileMapping& operator=(const SharedFileMapping&) = delete;
  IoResult Store(std::size_t offset, std::span<const std::uint8_t> bytes) override {
    if (offset > length_ || bytes.size() > length_ - offset) return IoFail(DosError::InvalidAccessCode, "");
    std::memcpy(at_ + offset, bytes.data(), bytes.size());
    return IoOk();
  }

 private:
  std::uint8_t* at_;
  std::size_t length_;
};

}  // namespace

IoResult PosixFileSystem::CheckMappable(FileHandle handle, std::size_t length) {
  if (open_.find(handle) == open_.end()) return IoFail(DosError::InvalidHandle, "");
  struct stat status {};
  if (::fstat(handle, &status) != 0) return IoFail(DosErrorFromErrno(errno), NameOf(handle));
  if (static_cast<std::uint64_t>(status.st_size) < length) return IoFail(DosError::ReadPastEnd, NameOf(handle));
  return IoOk();
}

IoResult PosixFileSystem::MapForWriting(FileHandle handle, std::size_t length, std::unique_ptr<FileMapping>& mapping) {
  if (IoResult r = CheckMappable(handle, length); !r.ok()) return r;
  if (length == 0) return FileSystem::MapForWriting(handle, length, mapping);
  void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
  // A file system that cannot map (or a handle opened for reading) writes instead.
  if (at == MAP_FAILED) return FileSystem::MapForWriting(handle, length, mapping);
  mapping = std::make_unique<SharedFileMapping>(at, length);
  return IoOk();
}

IoResult PosixFileSystem::ViewFile(FileHandle handle, std::size_t length, std::unique_ptr<FileView>& view) {
  if (IoResult r = CheckMappable(handle, length); !r.ok()) return r;
  if (length == 0) return FileSystem::ViewFile(handle, length, view);
  // Populated at once: one pass over the page cache instead of a fault per page.
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, handle, 0);
  if (at == MAP_FAILED) return FileSystem::ViewFile(handle, length, view);
  view = std::make_unique<MappedFileView>(at, length);
  return IoOk();
}

void PosixFileSystem::StartWriteBack(FileHandle handle, std::int64_t offset, std::int64_t length) {
  // Errors show at the force that follows; some file systems do not take the hint.
  if (offset >= 0 && length > 0) ::sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
}

IoResult PosixFileSystem::RenameFile(const std::string& from, const std::string& to) {
  IoResult quick;
  if (QuickRename(from, to, quick)) return quick;
  std::string source;
  IoResult r = ResolveExistingPath(from, source, &names_);
  if (!r.ok()) return r;
  std::string target;
  if (ResolveExistingPath(to, target, &names_).ok()) {
    // A target that differs from the source only in case is the same DOS
    // name; anything else already there must not be replaced.
    if (target != source) return IoFail(DosError::AccessDenied, to);
    r = ResolveParent(to, target, &names_);
  } else {
    r = ResolveParent(to, target, &names_);
  }
  if (!r.ok()) return r;
  if (target == source) return IoOk();
  // rename(2) would silently replace a target created meanwhile, and the
  // target is often a packet the mailer has not collected yet.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return IoFail(DosErrorFromErrno(errno), from);
    // File systems without RENAME_NOREPLACE: link refuses an existing target too.
    if (::link(source.c_str(), target.c_str()) != 0) return IoFail(DosErrorFromErrno(errno), from);
    if (::unlink(source.c_str()) != 0) return IoFail(DosErrorFromErrno(errno), from);
  }
  NoteMoved(source, target);
  return IoOk();
}

IoResult PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  std::string source;
  IoResult r = ResolveExistingPath(from, source, &names_);
  if (!r.ok()) return r;
  std::string target;
  // An existing target keeps the case it has on disk, so no second name appears.
  if (!ResolveExistingPath(to, target, &names_).ok()) {
    r = ResolveParent(to, target, &names_);
    if (!r.ok()) return r;
  }
  if (target == source) return IoOk();
  if (IsDirectory(target)) return IoFail(DosError::AccessDenied, to);
  if (::rename(source.c_str(), target.c_str()) != 0) return IoFail(DosErrorFromErrno(errno), from);
  NoteMoved(source, target);
  return IoOk();
}

IoResult PosixFileSystem::LinkFile(const std::string& existing, const std::string& newName) {
  std::string source;
  IoResult r = ResolveExistingPath(existing, source, &names_);
  if (!r.ok()) return r;
  std::string target;
  if (ResolveExistingPath(newName, target, &names_).ok()) return IoFail(DosError::FileExists, newName);
  r = ResolveParent(newName, target, &names_);
  if (!r.ok()) return r;
  if (::link(source.c_str(), target.c_str()) != 0) {
    return IoFail(errno == EEXIST ? DosError::FileExists : DosErrorFromErrno(errno), newName);
  }
  writtenFiles_.insert(target);
  NoteNameChange(target);
  NoteName(target, true);
  return IoOk();
}

IoResult PosixFileSystem::DeleteFile(const std::string& path) {
  // unlink removes a link itself, whatever it points to, and refuses a
  // directory (EISDIR, access denied): the name as given needs no look first.
  std::string resolved = path;
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT) return IoFail(DosErrorFromErrno(errno), path);
    IoResult r = ResolveExistingPath(path, resolved, &names_, true);
    if (!r.ok()) return r;
    if (::unlink(resolved.c_str()) != 0) return IoFail(DosErrorFromErrno(errno), path);
  }
  writtenFiles_.erase(resolved);
  NoteNameChange(resolved);
  NoteName(resolved, false);
  return IoOk();
}

IoResult PosixFileSystem::FindFiles(const std::string& pattern, std::vector<DirEntry>& found) {
  found.clear();
  std::string directory = ParentOf(pattern);
  std::string leaf = LeafOf(pattern);
  if (pattern.find('/') == std::string::npos) directory = ".";
  // A plain name (no wildcard; a trailing dot would also match the name
  // without it) is looked up, so a large directory costs no more than a
  // small one.
  const bool plain = !leaf.empty() && leaf.find_first_of("*?") == std::string::npos && leaf.back() != '.' &&
                     leaf != "..";
  if (plain) {
    // Spelled as on disk, or missing from a directory the cache knows: no
    // walk of the path.
    struct stat own;
    const std::string exact = Join(directory, leaf);
    if (::lstat(exact.c_str(), &own) == 0) {
      found.push_back(Describe(leaf, exact, own));
      return IoOk();
    }
    if (errno == ENOENT && names_.Knows(directory)) {
      std::string match;
      int error = 0;
      if (names_.Find(directory, leaf, match, error)) {
        const std::string path = Join(directory, match);
        if (::lstat(path.c_str(), &own) == 0) found.push_back(Describe(match, path, own));
        return IoOk();
      }
      if (error != 0) return IoFail(DosErrorFromErrno(error), pattern);
      if (names_.Knows(directory)) return IoOk();
    }
  }
  std::string resolved;
  IoResult r = ResolveExistingPath(directory, resolved, &names_);
  if (!r.ok() && r.error != DosError::FileNotFound && r.error != DosError::PathNotFound) {
    return IoFail(r.error, pattern);
  }
  if (!r.ok() || !IsDirectory(resolved)) return IoFail(DosError::PathNotFound, pattern);
  std::string match;
  int error = 0;
  if (plain && !FindLeaf(resolved, leaf, match, error, &names_)) {
    return error != 0 ? IoFail(DosErrorFromErrno(error), pattern) : IoOk();
  }
  DIR* dir = plain ? nullptr : ::opendir(resolved.c_str());
  if (!plain && dir == nullptr) return IoFail(DosErrorFromErrno(errno), pattern);
  while (true) {
    std::string name;
    if (plain) {
      if (!found.empty()) break;
      name = match;
    } else {
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!MatchesDosPattern(name, leaf)) continue;
    }
    // One look per entry, two only for a link.
    const std::string path = Join(resolved, name);
    struct stat own;
    DirEntry e;
    e.name = name;
    if (::lstat(path.c_str(), &own) == 0) e = Describe(name, path, own);
    found.push_back(std::move(e));
    if (plain) break;
  }
  if (dir != nullptr) ::closedir(dir);
  return IoOk();
}

IoResult PosixFileSystem::CurrentDirectory(std::string& directory) {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return IoFail(DosErrorFromErrno(errno), "");
  directory = buffer;
  return IoOk();
}

IoResult PosixFileSystem::ChangeDirectory(const std::string& directory) {
  std::string resolved;
  if (!ResolveExistingPath(directory, resolved, &names_).ok()) return IoFail(DosError::PathNotFound, directory);
  if (::chdir(resolved.c_str()) != 0) return IoFail(DosError::PathNotFound, directory);
  return IoOk();
}

IoResult PosixFileSystem::MakeDirectory(const std::string& directory) {
  std::string resolved;
  IoResult r = ResolveForCreate(directory, resolved, &names_);
  if (!r.ok()) return r;
  if (::mkdir(resolved.c_str(), 0777) != 0) return IoFail(DosErrorFromErrno(errno), directory);
  NoteNameChange(resolved);
  NoteName(resolved, true);
  names_.Made(resolved);
  return IoOk();
}

void PosixFileSystem::OwnDirectory(const std::string& directory) {
  names_.Own(directory.size() > 1 && directory.back() == '/' ? directory.substr(0, directory.size() - 1) : directory);
}

IoResult PosixFileSystem::RemoveDirectory(const std::string& directory) {
  std::string resolved;
  IoResult r = ResolveExistingPath(directory, resolved, &names_);
  if (!r.ok()) return r;
  if (::rmdir(resolved.c_str()) != 0) return IoFail(DosErrorFromErrno(errno), directory);
  changedDirectories_.erase(resolved);
  NoteNameChange(resolved);
  NoteName(resolved, false);
  names_.Forget(resolved);
  return IoOk();
}

IoResult PosixFileSystem::FreeSpace(const std::string& path, std::uint64_t& bytes) {
  bytes = 0;
  struct statvfs vfs;
  // An existing file or directory names its file system itself.
  if (!path.empty() && ::statvfs(path.c_str(), &vfs) == 0) {
    bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    return IoOk();
  }
  std::string probe = path.empty() ? "." : path;
  std::string resolved;
  while (!ResolveExistingPath(probe, resolved, &names_).ok() || !IsDirectory(resolved)) {
    std::string parent = ParentOf(probe);
    if (parent == probe) break;
    probe = parent;
  }
  if (!ResolveExistingPath(probe, resolved, &names_).ok()) resolved = ".";
  if (::statvfs(resolved.c_str(), &vfs) != 0) return IoFail(DosErrorFromErrno(errno), path);
  bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
  return IoOk();
}

std::string PosixFileSystem::NameOf(FileHandle handle) {
  auto it = open_.find(handle);
  // An unknown handle gives an empty name, so the error returns above can call this without
  // checking the handle first.
  return it == open_.end() ? std::string() : it->second.path;
}
