#ifndef VARNO_FOUNDATION_FILEIO_H_
#define VARNO_FOUNDATION_FILEIO_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// Whole-file steps over the platform's file services (copying, reading a
// buffer full, moving) and the path helpers that build and open directories.

// Lists the files matching `pattern` (wildcards allowed); false, with
// `found` empty, when its directory does not exist. Any other failure of the
// lookup ends the run: a directory we cannot read is not a missing one.
bool ListFiles(FileSystem& files, const std::string& pattern, std::vector<DirEntry>& found);

// True if a directory search for `name` (wildcards allowed) finds anything.
bool FileExists(FileSystem& files, const std::string& name);

// Whether `directory` (with or without its trailing "/") is a directory:
// false only when it or its parent is missing or it is not a directory.
// Looked up by itself, never listed, so that a directory of thousands of
// files costs one look.
bool DirectoryFound(FileSystem& files, const std::string& directory);

// The one regular file (no link, no directory) `path` names; false if none.
bool FindRegularFile(FileSystem& files, const std::string& path, DirEntry& entry);

// Writes `text` as the whole of `path` so that it is never seen torn: under
// `path` + "~", forced, then renamed over `path` and the directory forced.
// For the small records a killed run's successor reads. Errors end the run.
void WriteRecordFile(FileSystem& files, const std::string& path, const std::string& text);
// Deletes a file; a failure ends the run with its DOS error number.
void DeleteFile(FileSystem& files, const std::string& name);

// Copies `count` bytes (all up to the source's end when negative) from the
// source's current position to the destination's. Returns the first read or
// write error; a source that ends early is no error, `copied` (if given)
// tells how many bytes went over.
IoResult CopyBytes(FileSystem& files, FileHandle source, FileHandle destination, std::int64_t count = -1,
                   std::int64_t* copied = nullptr);
// Copies from the source's current position to its end; errors are fatal.
void CopyFileContents(FileSystem& files, FileHandle source, FileHandle destination);
// Copies the file `from` whole to `to` (created or truncated) and forces the
// copy to disk; errors are fatal.
void CopyWholeFile(FileSystem& files, const std::string& from, const std::string& to);
// Renames, or copies and deletes when the rename fails (another file system,
// or the destination exists and is then replaced) and the destination's file
// system has room; leaves the source alone, silently, when it has not.
// Errors of the copy end the run; the source is deleted only after the copy
// is closed.
void MoveFile(FileSystem& files, const std::string& source, const std::string& destination);
// Reads up to buffer.size() bytes from the current position, fewer only at
// the end of the file; a read error ends the run. Returns the bytes read.
std::size_t ReadFully(FileSystem& files, FileHandle file, std::span<std::uint8_t> buffer);

// The directory part of a path, up to and including its last "/"; "" for a
// bare name, so that DirectoryOf(path) + other names a file beside it.
std::string DirectoryOf(const std::string& path);
// The directory that holds `path`, for asking the file system about it: as
// DirectoryOf, but "." for a bare name.
std::string DirectoryToOpen(const std::string& path);
// The part of a path after its last "/".
std::string NameOf(const std::string& path);
// The path trimmed of blanks and of one trailing "/".
std::string StripTrailingSlash(const std::string& path);
// A directory setting: trimmed, one trailing "/" removed, one "/" added.
std::string DirectoryValue(const std::string& text);

struct MessageFileCount {
  std::int16_t highest = 0;
  std::int16_t lowest = 0;
  std::int16_t count = 0;
};
// The *.MSG files of a directory (ending in "/") whose name up to the first
// "." is a number above 0. All three are 0 when there is none, also when
// the directory is missing.
MessageFileCount MessageFileRange(FileSystem& files, const std::string& directory);

#endif  // VARNO_FOUNDATION_FILEIO_H_
