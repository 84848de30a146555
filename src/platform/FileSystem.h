#ifndef VARNO_PLATFORM_FILESYSTEM_H_
#define VARNO_PLATFORM_FILESYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DosError.h"

// The platform's file services, the one way the rest of the system reaches
// files and directories: handles, the open modes, directory entries and the
// FileSystem interface that PosixFileSystem implements and that tests and
// decorators wrap.

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// Append: for reading and writing, every write going to the end of the file
// as it is then, whoever else appends meanwhile.
enum class OpenMode { Read, ReadWrite, Append };

// One match of a directory search.
struct DirEntry {
  std::string name;         // as it is on disk, without the directory
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since the epoch
  bool isDirectory = false;
  bool isRegular = false;  // a plain file, not a directory, FIFO, device or symlink
  // Which file it is, whatever its name: a name taken over by another file
  // gets another pair.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The bytes of a file held for reading (ViewFile), valid while the view lives.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual std::span<const std::uint8_t> Bytes() const = 0;
};

// The start of a file mapped for writing (MapForWriting), valid while the
// mapping lives and the file stays open.
class FileMapping {
 public:
  virtual ~FileMapping() = default;
  // Puts `bytes` at `offset` of the mapped range; InvalidAccessCode past its end.
  virtual IoResult Store(std::size_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// The DOS file services, in DOS terms, on POSIX paths ("/" separates
// directories). Names of existing files and directories are found whatever
// their case on disk; new files get the name exactly as given. Nothing here
// throws or logs: every call returns an IoResult.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file; FileNotFound or PathNotFound if there is none.
  virtual IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) = 0;
  // Creates a file for reading and writing, truncating one that exists.
  virtual IoResult CreateFile(const std::string& path, FileHandle& handle) = 0;
  // Creates a new file for reading and writing; FileExists if a file of that
  // name (in any case) is already there, so nothing old is ever reused.
  virtual IoResult CreateNewFile(const std::string& path, FileHandle& handle) = 0;
  virtual IoResult CloseFile(FileHandle handle) = 0;

  // Reads up to buffer.size() bytes from the current position; `got` is 0 at
  // the end of the file.
  virtual IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer,
                             std::size_t& got) = 0;
  // Writes all of `bytes` at the current position, or fails (DiskFull when
  // the file system takes fewer).
  virtual IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) = 0;
  // Reads and writes at `offset`, leaving the current position where it
  // was; WriteAt fails as WriteBytes does.
  virtual IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                          std::size_t& got) = 0;
  virtual IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual IoResult Seek(FileHandle handle, std::int64_t offset) = 0;
  virtual IoResult SeekToEnd(FileHandle handle) = 0;
  virtual IoResult FileSize(FileHandle handle, std::int64_t& size) = 0;
  // Cuts the file at its current position.
  virtual IoResult Truncate(FileHandle handle) = 0;

  // Hands the file's buffered data and its size to the operating system, so
  // that a killed process loses nothing written before the call.
  virtual IoResult CommitFile(FileHandle handle) = 0;
  // Forces every file written since the last call to the physical disk
  // (its data and size), and each directory in which a name was created,
  // renamed or removed. A file put under a new name (rename, replace, link)
  // counts as written, so a file another program wrote (a bundle from the
  // archiver) is forced once it takes its name.
  virtual IoResult ForceWrittenFiles() = 0;
  // Forces one open file's data and size, nothing else: its name is durable
  // only once its directory is forced.
  virtual IoResult ForceFile(FileHandle handle) = 0;
  // Forces the names in one directory (and, on a journaling file system,
  // every name change made before).
  virtual IoResult ForceDirectory(const std::string& directory) = 0;
  // Forces the data and size of each open file in `files` and the names in
  // each directory of `directories` (one gone since counts as forced), all
  // at once: the forcings may run concurrently and finish in any order, so
  // a power loss before the call returns may leave any of them done. Returns
  // the first failure, in the order given, once every one has finished.
  // A forcing begun by StartForcing is waited for rather than made again,
  // and those whose handles were closed since are waited for too.
  // Here one after another through ForceFile and ForceDirectory; the real
  // file system overlaps them, so that they share the disk's waits.
  virtual IoResult ForceTogether(std::span<const FileHandle> files, std::span<const std::string> directories) {
    IoResult result;
    for (FileHandle handle : files) {
      IoResult r = ForceFile(handle);
      if (!r.ok() && result.ok()) result = r;
    }
    for (const std::string& directory : directories) {
      IoResult r = ForceDirectory(directory);
      const bool gone = r.error == DosError::FileNotFound || r.error == DosError::PathNotFound;
      if (!r.ok() && !gone && result.ok()) result = r;
    }
    return result;
  }

  // A hint that what the open files hold may be forced now, in the
  // background and all at once, while the caller goes on (files their
  // user closed, to be forced with their group). Nothing counts as durable
  // before a later ForceTogether or ForceFile of the handle returns; that
  // waits for this forcing and forces again only what was written since.
  // Closing the handle does not wait for it: the next ForceTogether or
  // ForceWrittenFiles does, and reports its failure. Here nothing: the
  // later forcing does it all.
  virtual void StartForcing(std::span<const FileHandle> /*handles*/) {}

  // The first `length` bytes of an open file, for reading them whole. The
  // real file system maps the file (no copy: the page cache is read in
  // place); the file must then not shrink while the view lives, which the
  // run lock assures for the files of a run. Elsewhere the bytes are read
  // into memory with ReadAt. ReadPastEnd if the file is shorter.
  virtual IoResult ViewFile(FileHandle handle, std::size_t length, std::unique_ptr<FileView>& view);
  // The first `length` bytes of an open file (at least that long) for
  // rewriting in place. The real file system maps them shared: a store goes
  // straight into the page cache, costs no system call, and a killed process
  // loses none of it; nothing forces it. Elsewhere each store is a WriteAt
  // through this file system. ReadPastEnd if the file is shorter.
  virtual IoResult MapForWriting(FileHandle handle, std::size_t length, std::unique_ptr<FileMapping>& mapping);
  // A hint that the range just written will be forced soon: the system may
  // start writing it to the disk now, so that the force waits less. Forces
  // nothing and never fails; a power loss may still lose the range.
  virtual void StartWriteBack(FileHandle, std::int64_t /*offset*/, std::int64_t /*length*/) {}

  // Renames a file. Never replaces an existing target: that fails with
  // AccessDenied, as on DOS, and callers fall back to copying.
  virtual IoResult RenameFile(const std::string& from, const std::string& to) = 0;
  // Puts `from` in the place of `to` in one step that replaces an existing
  // `to` atomically: at every moment `to` names either the old or the new
  // file. Both must be in the same directory tree of one file system.
  virtual IoResult ReplaceFile(const std::string& from, const std::string& to) = 0;
  // Gives an existing file a second name (a hard link). Never replaces an
  // existing `newName` (FileExists).
  virtual IoResult LinkFile(const std::string& existing, const std::string& newName) = 0;
  virtual IoResult DeleteFile(const std::string& path) = 0;

  // Lists the entries of a directory whose names match a DOS wildcard
  // pattern, given as directory + pattern ("/fido/in/*.PKT"). Matching is
  // case-insensitive; "*.*" matches every name. No match is success with an
  // empty list; a missing directory is PathNotFound.
  virtual IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) = 0;

  virtual IoResult CurrentDirectory(std::string& directory) = 0;
  virtual IoResult ChangeDirectory(const std::string& directory) = 0;
  virtual IoResult MakeDirectory(const std::string& directory) = 0;
  // Removes an empty directory (never one with entries).
  virtual IoResult RemoveDirectory(const std::string& directory) = 0;
  // A hint that from now on only this process makes, renames and removes
  // names in `directory` (a private directory of the run, made or not yet):
  // lookups there may trust what the file system already knows of it.
  virtual void OwnDirectory(const std::string& /*directory*/) {}

  // Bytes available to this user on the file system holding `path` (or its
  // nearest existing parent directory).
  virtual IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) = 0;

  // The path a handle was opened with, for error reports.
  virtual std::string NameOf(FileHandle handle) = 0;
};

// Passes every call to another FileSystem; tests derive from it to break one
// call and leave the rest alone.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    return base_.OpenFile(path, mode, handle);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    return base_.CreateFile(path, handle);
  }
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    return base_.CreateNewFile(path, handle);
  }
  IoResult CloseFile(FileHandle handle) override { return base_.CloseFile(handle); }
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return base_.ReadBytes(handle, buffer, got);
  }
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    return base_.WriteBytes(handle, bytes);
  }
  IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                  std::size_t& got) override {
    return base_.ReadAt(handle, offset, buffer, got);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult Seek(FileHandle handle, std::int64_t offset) override { return base_.Seek(handle, offset); }
  IoResult SeekToEnd(FileHandle handle) override { return base_.SeekToEnd(handle); }
  IoResult FileSize(FileHandle handle, std::int64_t& size) override {
    return base_.FileSize(handle, size);
  }
  IoResult Truncate(FileHandle handle) override { return base_.Truncate(handle); }
  IoResult CommitFile(FileHandle handle) override { return base_.CommitFile(handle); }
  IoResult ForceWrittenFiles() override { return base_.ForceWrittenFiles(); }
  IoResult ForceFile(FileHandle handle) override { return base_.ForceFile(handle); }
  IoResult ForceDirectory(const std::string& directory) override { return base_.ForceDirectory(directory); }
  // ViewFile and MapForWriting are not passed on: their reads and writes go
  // through ReadAt and WriteAt, where a test can see and break them. Nor is
  // ForceTogether: it goes through ForceFile and ForceDirectory, where a
  // test can break or count them; nor StartForcing, which ForceTogether
  // then needs no more.
  void StartWriteBack(FileHandle handle, std::int64_t offset, std::int64_t length) override {
    base_.StartWriteBack(handle, offset, length);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    return base_.RenameFile(from, to);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    return base_.ReplaceFile(from, to);
  }
  IoResult RemoveDirectory(const std::string& directory) override { return base_.RemoveDirectory(directory); }
  void OwnDirectory(const std::string& directory) override { base_.OwnDirectory(directory); }
  IoResult LinkFile(const std::string& existing, const std::string& newName) override {
    return base_.LinkFile(existing, newName);
  }
  IoResult DeleteFile(const std::string& path) override { return base_.DeleteFile(path); }
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override {
    return base_.FindFiles(pattern, found);
  }
  IoResult CurrentDirectory(std::string& directory) override {
    return base_.CurrentDirectory(directory);
  }
  IoResult ChangeDirectory(const std::string& directory) override {
    return base_.ChangeDirectory(directory);
  }
  IoResult MakeDirectory(const std::string& directory) override {
    return base_.MakeDirectory(directory);
  }
  IoResult FreeSpace(const std::string& path, std::uint64_t& bytes) override {
    return base_.FreeSpace(path, bytes);
  }
  std::string NameOf(FileHandle handle) override { return base_.NameOf(handle); }

 protected:
  FileSystem& base_;
};

// DOS wildcard match of one name against one pattern, ignoring case. "*"
// runs to the end of the name part or extension it stands in, "?" matches
// one character or none at the end of a part, and a pattern without "."
// matches only names without an extension. "*.*" matches every name.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

#endif  // VARNO_PLATFORM_FILESYSTEM_H_
