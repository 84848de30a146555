#ifndef VARNO_TESTS_SUPPORT_FAULTFILESYSTEMS_H_
#define VARNO_TESTS_SUPPORT_FAULTFILESYSTEMS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Thrown by KillingFileSystem: the process "dies" here, nothing after it
// reaches the files.
struct ProcessKilled {};

// Lets the first killAt - 1 changing calls (writes, truncations, creates,
// deletes, renames, replacements, links) through and dies at call killAt: with `tear`, a write
// there puts its first half on disk before dying. Once dead, every call
// throws. killAt 0 never dies.
class KillingFileSystem : public ForwardingFileSystem {
 public:
  KillingFileSystem(FileSystem& base, int killAt, bool tear = false)
      : ForwardingFileSystem(base), killAt_(killAt), tear_(tear) {}

  bool killed() const { return killed_; }
  int changes() const { return changes_; }
  // "write ", "truncate ", "create ", "delete ", "rename ", "replace " or
  // "link " and the path of
  // every change let through, in order.
  const std::vector<std::string>& log() const { return log_; }

  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (Dies()) {
      if (tear_ && bytes.size() > 1) base_.WriteBytes(handle, bytes.first(bytes.size() / 2));
      throw ProcessKilled{};
    }
    log_.push_back("write " + NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (Dies()) {
      if (tear_ && bytes.size() > 1) base_.WriteAt(handle, offset, bytes.first(bytes.size() / 2));
      throw ProcessKilled{};
    }
    log_.push_back("write " + NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult Truncate(FileHandle handle) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("truncate " + NameOf(handle));
    return base_.Truncate(handle);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("create " + path);
    return base_.CreateFile(path, handle);
  }
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("create " + path);
    return base_.CreateNewFile(path, handle);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("replace " + from);
    return base_.ReplaceFile(from, to);
  }
  IoResult LinkFile(const std::string& existing, const std::string& newName) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("link " + newName);
    return base_.LinkFile(existing, newName);
  }
  IoResult DeleteFile(const std::string& path) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("delete " + path);
    return base_.DeleteFile(path);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    if (Dies()) throw ProcessKilled{};
    log_.push_back("rename " + from);
    return base_.RenameFile(from, to);
  }
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    if (killed_) throw ProcessKilled{};
    return base_.ReadBytes(handle, buffer, got);
  }
  IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                  std::size_t& got) override {
    if (killed_) throw ProcessKilled{};
    return base_.ReadAt(handle, offset, buffer, got);
  }
  IoResult ForceFile(FileHandle handle) override {
    if (killed_) throw ProcessKilled{};
    return base_.ForceFile(handle);
  }
  IoResult ForceDirectory(const std::string& directory) override {
    if (killed_) throw ProcessKilled{};
    return base_.ForceDirectory(directory);
  }
  // Passed on, so that the real file system's early forcings meet kills.
  void StartForcing(std::span<const FileHandle> handles) override {
    if (killed_) throw ProcessKilled{};
    base_.StartForcing(handles);
  }
  IoResult Seek(FileHandle handle, std::int64_t offset) override {
    if (killed_) throw ProcessKilled{};
    return base_.Seek(handle, offset);
  }

 private:
  bool Dies() {
    if (killed_) return true;
    if (++changes_ != killAt_) return false;
    killed_ = true;
    return true;
  }

  int killAt_;
  bool tear_;
  bool killed_ = false;
  int changes_ = 0;
  std::vector<std::string> log_;
};

// Fails write number failAt (1-based) with DiskFull and passes everything
// else on.
class FailingWriteFileSystem : public ForwardingFileSystem {
 public:
  FailingWriteFileSystem(FileSystem& base, int failAt) : ForwardingFileSystem(base), failAt_(failAt) {}

  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (++writes_ == failAt_) return IoFail(DosError::DiskFull, NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (++writes_ == failAt_) return IoFail(DosError::DiskFull, NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }

 private:
  int failAt_;
  int writes_ = 0;
};

// Counts writes, forces to the disk and what names cost.
class CountingFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::int64_t writes = 0;
  std::int64_t forces = 0;            // rounds of ForceWrittenFiles
  std::int64_t fileForces = 0;        // ForceFile
  std::int64_t directoryForces = 0;   // ForceDirectory
  std::int64_t earlyForces = 0;       // StartForcing
  std::int64_t opens = 0;             // OpenFile, CreateFile, CreateNewFile
  std::int64_t renames = 0;           // RenameFile, ReplaceFile
  std::int64_t finds = 0;             // FindFiles
  std::int64_t listed = 0;            // entries FindFiles returned

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    ++opens;
    return base_.OpenFile(path, mode, handle);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    ++opens;
    return base_.CreateFile(path, handle);
  }
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    ++opens;
    return base_.CreateNewFile(path, handle);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    ++renames;
    return base_.RenameFile(from, to);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    ++renames;
    return base_.ReplaceFile(from, to);
  }
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override {
    ++finds;
    IoResult r = base_.FindFiles(pattern, found);
    listed += static_cast<std::int64_t>(found.size());
    return r;
  }

  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    ++writes;
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    ++writes;
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult ForceWrittenFiles() override {
    ++forces;
    return base_.ForceWrittenFiles();
  }
  IoResult ForceFile(FileHandle handle) override {
    ++fileForces;
    return base_.ForceFile(handle);
  }
  IoResult ForceDirectory(const std::string& directory) override {
    ++directoryForces;
    return base_.ForceDirectory(directory);
  }
  void StartForcing(std::span<const FileHandle> handles) override {
    earlyForces += static_cast<std::int64_t>(handles.size());
    base_.StartForcing(handles);
  }
};

// Reports a chosen free space for every path, or fails the question.
class FreeSpaceFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::uint64_t freeBytes = 0;
  bool failFreeSpace = false;
  int asked = 0;

  IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override {
    ++asked;
    bytes = failFreeSpace ? 0 : freeBytes;
    return failFreeSpace ? IoFail(DosError::PathNotFound, path) : IoOk();
  }
};

// The real disk without its forcing, where forcing proves nothing: a killed
// process leaves the machine running (the power-loss double keeps its own
// account of what was forced), and forcing costs most of the time.
class UnforcedFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult ForceWrittenFiles() override { return IoOk(); }
  IoResult ForceFile(FileHandle) override { return IoOk(); }
  IoResult ForceDirectory(const std::string&) override { return IoOk(); }
};

#endif  // VARNO_TESTS_SUPPORT_FAULTFILESYSTEMS_H_
