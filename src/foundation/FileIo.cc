/*
 * Builds whole-file operations and lookups from the single calls of FileSystem. CopyBytes hands
 * its first error back, while CopyFileContents, and through it CopyWholeFile and MoveFile, passes
 * that error to RequireIo, which ends the run. ListFiles is the base of FileExists,
 * FindRegularFile and MessageFileRange, so a missing directory gives these an empty result instead
 * of a fatal error. The path helpers work on the text alone and know only "/" as a separator.
 */
#include "foundation/FileIo.h"

#include <vector>

#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"

namespace {

constexpr std::size_t kCopyBufferBytes = 65536;

}  // namespace

bool ListFiles(FileSystem& files, const std::string& pattern, std::vector<DirEntry>& found) {
  IoResult r = files.FindFiles(pattern, found);
  if (r.ok()) return true;
  found.clear();
  // Only these two errors mean that nothing is there; RequireIo does not come back from any other.
  if (r.error == DosError::PathNotFound || r.error == DosError::FileNotFound) return false;
  RequireIo(r);
  return false;
}

bool DirectoryFound(FileSystem& files, const std::string& directory) {
  const std::string name = StripTrailingSlash(directory);
  std::vector<DirEntry> found;
  // The name is empty for "/" or a blank setting, which leaves no entry to look up, so the
  // contents are searched instead. FileNotFound then only says that nothing matches, and does not
  // count as missing.
  if (name.empty()) return files.FindFiles(directory + "*.*", found).error != DosError::PathNotFound;
  IoResult r = files.FindFiles(name, found);
  if (r.error == DosError::PathNotFound || r.error == DosError::FileNotFound) return false;
  // Any other error counts as found, so an unreadable directory is not reported as missing.
  return !r.ok() || (!found.empty() && found.front().isDirectory);
}

bool FindRegularFile(FileSystem& files, const std::string& path, DirEntry& entry) {
  std::vector<DirEntry> found;
  // A wildcard that matches two or more entries fails here too; `entry` keeps its old value
  // whenever the result is false.
  if (!ListFiles(files, path, found) || found.size() != 1 || !found.front().isRegular) return false;
  entry = found.front();
  return true;
}

void WriteRecordFile(FileSystem& files, const std::string& path, const std::string& text) {
  const std::string temporary = path + "~";
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(temporary, handle));
  IoResult written = files.WriteBytes(handle, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The data must be on disk before the rename below, or a crash could leave `path` naming
  // unfinished contents.
  if (written.ok()) written = files.CommitFile(handle);
  // Closed before the error check, because RequireIo would not return to do it.
  files.CloseFile(handle);
  RequireIo(written);
  RequireIo(files.ReplaceFile(temporary, path));
  RequireIo(files.ForceWrittenFiles());
}

bool FileExists(FileSystem& files, const std::string& name) {
  std::vector<DirEntry> found;
  return ListFiles(files, name, found) && !found.empty();
}

void DeleteFile(FileSystem& files, const std::string& name) { RequireIo(files.DeleteFile(name)); }

IoResult CopyBytes(FileSystem& files, FileHandle source, FileHandle destination, std::int64_t count,
                   std::int64_t* copied) {
  std::vector<std::uint8_t> buffer(kCopyBufferBytes);
  std::int64_t done = 0;
  IoResult r;
  while (count < 0 || done < count) {
    std::size_t want = buffer.size();
    // Trims the last block so that no byte beyond `count` is read. With full reads, a count of
    // 100000 takes 65536 bytes and then 34464.
    if (count >= 0 && static_cast<std::int64_t>(want) > count - done) want = static_cast<std::size_t>(count - done);
    std::size_t got = 0;
    r = files.ReadBytes(source, std::span<std::uint8_t>(buffer.data(), want), got);
    // A read of 0 bytes is the source's end and leaves `r` without an error.
    if (!r.ok() || got == 0) break;
    r = files.WriteBytes(destination, std::span<const std::uint8_t>(buffer.data(), got));
    if (!r.ok()) break;
    // Counted only after the write succeeded, so `copied` leaves out a block whose write failed.
    done += static_cast<std::int64_t>(got);
  }
  if (copied != nullptr) *copied = done;
  return r;
}

void CopyFileContents(FileSystem& files, FileHandle source, FileHandle destination) {
  RequireIo(CopyBytes(files, source, destination));
}

void CopyWholeFile(FileSystem& files, const std::string& from, const std::string& to) {
  FileHandle in = kNoFile, out = kNoFile;
  RequireIo(files.OpenFile(from, OpenMode::Read, in));
  RequireIo(files.CreateFile(to, out));
  CopyFileContents(files, in, out);
  // Forced before the close, while the handle is still valid.
  RequireIo(files.CommitFile(out));
  RequireIo(files.CloseFile(out));
  RequireIo(files.CloseFile(in));
}

void MoveFile(FileSystem& files, const std::string& source, const std::string& destination) {
  // The rename fails across file systems and onto an existing file; both
  // cases are settled by copying.
  if (files.RenameFile(source, destination).ok()) return;

  FileHandle in = kNoFile;
  RequireIo(files.OpenFile(source, OpenMode::Read, in));
  std::int64_t size = 0;
  std::uint64_t room = 0;
  IoResult r = files.FileSize(in, size);
  // Asks about the directory, since the destination itself need not exist yet.
  if (r.ok()) r = files.FreeSpace(DirectoryToOpen(destination), room);
  if (!r.ok()) {
    files.CloseFile(in);
    RequireIo(r);
  }
  // Sizes beyond 2 GiB are real on this platform; compare in 64 bits.
  if (static_cast<std::uint64_t>(size) >= room) {
    files.CloseFile(in);
    return;
  }
  FileHandle out = kNoFile;
  RequireIo(files.CreateFile(destination, out));
  CopyFileContents(files, in, out);
  // The source is deleted last, so an error in the copy or in either close ends the run with the
  // source still in place.
  RequireIo(files.CloseFile(out));
  RequireIo(files.CloseFile(in));
  DeleteFile(files, source);
}

std::size_t ReadFully(FileSystem& files, FileHandle file, std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    std::size_t got = 0;
    // One read may return less than asked, so each pass continues behind the bytes already there
    // until the buffer is full or a read gives 0.
    RequireIo(files.ReadBytes(file, buffer.subspan(total), got));
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DirectoryToOpen(const std::string& path) {
  std::string directory = DirectoryOf(path);
  return directory.empty() ? std::string(".") : directory;
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StripTrailingSlash(const std::string& path) {
  std::string t = TrimSpaces(path);
  // Removes a single slash: "mail/" becomes "mail", and "/" becomes "", the case DirectoryFound
  // handles on its own.
  if (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

std::string DirectoryValue(const std::string& text) { return StripTrailingSlash(text) + "/"; }

MessageFileCount MessageFileRange(FileSystem& files, const std::string& directory) {
  MessageFileCount range;
  std::vector<DirEntry> found;
  // A missing directory holds no messages; the caller reports the setting.
  if (!ListFiles(files, directory + "*.MSG", found)) return range;
  for (const DirEntry& entry : found) {
    std::string stem = entry.name.substr(0, entry.name.find('.'));
    if (!IsNumber(stem)) continue;
    std::int16_t number = TextToInt(stem);
    if (number <= 0) continue;
    // `lowest` starts at 0, below every accepted number, so the first file has to set it through
    // the count test. Files 5, 2 and 9 end with lowest 2, highest 9 and count 3.
    if (range.count == 0 || number < range.lowest) range.lowest = number;
    if (number > range.highest) range.highest = number;
    ++range.count;
  }
  return range;
}
