#ifndef VARNO_PLATFORM_POSIXFILESYSTEM_H_
#define VARNO_PLATFORM_POSIXFILESYSTEM_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ForcingPool.h"
#include "platform/NameCache.h"

// The real file services on Linux.
class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() = default;
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override;
  IoResult CreateFile(const std::string& path, FileHandle& handle) override;
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override;
  IoResult CloseFile(FileHandle handle) override;
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                  std::size_t& got) override;
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  IoResult Seek(FileHandle handle, std::int64_t offset) override;
  IoResult SeekToEnd(FileHandle handle) override;
  IoResult FileSize(FileHandle handle, std::int64_t& size) override;
  IoResult Truncate(FileHandle handle) override;
  IoResult CommitFile(FileHandle handle) override;
  IoResult ForceWrittenFiles() override;
  IoResult ForceFile(FileHandle handle) override;
  IoResult ForceDirectory(const std::string& directory) override;
  IoResult ForceTogether(std::span<const FileHandle> files, std::span<const std::string> directories) override;
  void StartForcing(std::span<const FileHandle> handles) override;
  IoResult ViewFile(FileHandle handle, std::size_t length, std::unique_ptr<FileView>& view) override;
  IoResult MapForWriting(FileHandle handle, std::size_t length, std::unique_ptr<FileMapping>& mapping) override;
  void StartWriteBack(FileHandle handle, std::int64_t offset, std::int64_t length) override;
  IoResult RenameFile(const std::string& from, const std::string& to) override;
  IoResult ReplaceFile(const std::string& from, const std::string& to) override;
  IoResult LinkFile(const std::string& existing, const std::string& newName) override;
  IoResult DeleteFile(const std::string& path) override;
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override;
  IoResult CurrentDirectory(std::string& directory) override;
  IoResult ChangeDirectory(const std::string& directory) override;
  IoResult MakeDirectory(const std::string& directory) override;
  IoResult RemoveDirectory(const std::string& directory) override;
  void OwnDirectory(const std::string& directory) override;
  IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override;
  std::string NameOf(FileHandle handle) override;

  // Directories read whole so far, for tests of what a lookup costs.
  std::int64_t DirectoryReads() const { return names_.Reads(); }
  // Forcing threads made so far.
  std::size_t ForcingThreads() { return pool_ ? pool_->Threads() : 0; }

 private:
  // An open handle whose file holds at least `length` bytes, for a mapping.
  IoResult CheckMappable(FileHandle handle, std::size_t length);
  struct OpenFileState {
    std::string path;  // as resolved on disk
    bool written = false;  // since the last forcing began
    std::shared_ptr<ForcingPool::Job> early;  // begun by StartForcing
  };
  // An early forcing whose handle was closed or written again before it was
  // waited for: the next round waits for it.
  struct Orphan {
    std::shared_ptr<ForcingPool::Job> job;
    std::string name;
  };
  ForcingPool& Pool();
  static IoResult Failed(const ForcingPool::Job& job, const std::string& name);
  IoResult WaitForOrphans();

  // A name appeared, went or changed in the directory holding `path`.
  void NoteNameChange(const std::string& path);
  // Our own create, rename or delete of `path`, for the name cache.
  void NoteName(const std::string& path, bool present);
  // A file went from `source` to `target` (both resolved).
  void NoteMoved(const std::string& source, const std::string& target);
  // A new file of ours at `path`, opened as `fd`.
  IoResult Created(const std::string& path, int fd, FileHandle& handle);
  // The exclusive create and the rename where the cache knows the
  // directories: one system call. False when the slow path must decide.
  bool QuickCreateNew(const std::string& path, FileHandle& handle, IoResult& result);
  bool QuickRename(const std::string& from, const std::string& to, IoResult& result);

  std::map<FileHandle, OpenFileState> open_;
  std::set<std::string> writtenFiles_;        // closed files to force
  std::set<std::string> changedDirectories_;  // directories whose names changed
  NameCache names_;
  std::vector<Orphan> orphans_;
  std::unique_ptr<ForcingPool> pool_;  // made at the first forcing
};

// Finds an existing path whatever the case of its components on disk: each
// component is taken exactly if it exists, else by a case-insensitive match in
// its directory (through `cache` when given). Returns FileNotFound or
// PathNotFound when nothing matches. `exactMissing`: the caller has just
// found the path as given missing, so it is not looked at again first.
IoResult ResolveExistingPath(const std::string& path, std::string& resolved, NameCache* cache = nullptr,
                             bool exactMissing = false);

// Maps an errno value to the DOS error number the rest of the system uses.
DosError DosErrorFromErrno(int error);

#endif  // VARNO_PLATFORM_POSIXFILESYSTEM_H_
