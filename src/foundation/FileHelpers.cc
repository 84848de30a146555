/*
 * Tests and sets single bits, and copies, moves, scans, reads and extends files through the
 * FileSystem passed in. Errors take one of two paths: deleting, copying and moving hand them to
 * RequireIo, which ends the run, while the text file routines return an IoResult for the caller to
 * judge. MoveFile falls back on CopyFileContents and then DeleteFile, and AppendTextLine relies on
 * OpenForAppend to place the write position.
 */
#include "foundation/FileHelpers.h"

#include <vector>

#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"

namespace {

constexpr std::size_t kCopyBufferBytes = 65535;
constexpr std::uint8_t kEndOfText = 0x1A;  // ^Z, the DOS end of a text file

// The slash stays on the result, so a file in the root gives "/" and not an empty path; a bare
// file name gives the current directory.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + 1);
}

}  // namespace

bool TestByteBit(std::uint16_t value, int bit) { return bit >= 0 && bit <= 7 && ((value >> bit) & 1) != 0; }

bool TestWordBit(std::uint16_t value, int bit) { return bit >= 0 && bit <= 15 && ((value >> bit) & 1) != 0; }

// A bit outside 0..7 leaves the value as it was. Clearing bit 3 of 0x29 uses mask 0x08 and gives
// 0x21.
std::uint8_t SetByteBit(std::uint8_t value, int bit, bool on) {
  if (bit < 0 || bit > 7) return value;
  auto mask = static_cast<std::uint8_t>(1u << bit);
  return static_cast<std::uint8_t>(on ? value | mask : value & ~mask);
}

std::uint16_t SetWordBit(std::uint16_t value, int bit, bool on) {
  if (bit < 0 || bit > 15) return value;
  auto mask = static_cast<std::uint16_t>(1u << bit);
  return static_cast<std::uint16_t>(on ? value | mask : value & ~mask);
}

bool FileExists(FileSystem& files, const std::string& name) {
  std::vector<DirEntry> found;
  // A failed search counts the same as one that finds nothing.
  return files.FindFiles(name, found).ok() && !found.empty();
}

void DeleteFile(FileSystem& files, const std::string& name) { RequireIo(files.DeleteFile(name)); }

void CopyFileContents(FileSystem& files, FileHandle source, FileHandle destination) {
  std::vector<std::uint8_t> buffer(kCopyBufferBytes);
  for (;;) {
    std::size_t got = 0;
    RequireIo(files.ReadBytes(source, buffer, got));
    // A successful read of 0 bytes is the end of the source; a shorter read than the buffer is
    // not, so only the bytes got are written and the loop goes on.
    if (got == 0) return;
    RequireIo(files.WriteBytes(destination, std::span<const std::uint8_t>(buffer.data(), got)));
  }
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
  if (r.ok()) r = files.FreeSpace(DirectoryOf(destination), room);
  // The error is held in r until the source is closed, because RequireIo does not come back on a
  // failure.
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
  // The destination is closed before the source is deleted, so an error that shows up only at the
  // close ends the run with the source still there.
  RequireIo(files.CloseFile(out));
  RequireIo(files.CloseFile(in));
  DeleteFile(files, source);
}

std::string StripTrailingSlash(const std::string& path) {
  std::string t = TrimSpaces(path);
  // Only one slash goes: "mail//" becomes "mail/", and "/" alone becomes empty, which
  // DirectoryValue turns back into "/".
  if (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

std::string DirectoryValue(const std::string& text) { return StripTrailingSlash(text) + "/"; }

MessageFileCount MessageFileRange(FileSystem& files, const std::string& directory) {
  MessageFileCount range;
  std::vector<DirEntry> found;
  // A missing directory holds no messages; the caller reports the setting.
  if (!files.FindFiles(directory + "*.MSG", found).ok()) return range;
  for (const DirEntry& entry : found) {
    std::string stem = entry.name.substr(0, entry.name.find('.'));
    // IsNumber also refuses what does not fit in 16 bits, so 40000.MSG is passed over and not
    // counted under a wrong number.
    if (!IsNumber(stem)) continue;
    std::int16_t number = TextToInt(stem);
    if (number <= 0) continue;
    // The first number found must set lowest unconditionally: its starting 0 is below every
    // accepted number and would never be replaced. For highest the same 0 works as it is.
    if (range.count == 0 || number < range.lowest) range.lowest = number;
    if (number > range.highest) range.highest = number;
    ++range.count;
  }
  return range;
}

IoResult ReadTextLines(FileSystem& files, const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  FileHandle handle = kNoFile;
  IoResult r = files.OpenFile(name, OpenMode::Read, handle);
  if (!r.ok()) return r;
  std::vector<std::uint8_t> buffer(kCopyBufferBytes);
  // The line lives outside the read loop, so one that is split between two buffers is joined
  // again.
  std::string line;
  bool pending = false;  // a line has begun that no LF has ended yet
  bool ended = false;
  while (!ended) {
    std::size_t got = 0;
    r = files.ReadBytes(handle, buffer, got);
    if (!r.ok() || got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      std::uint8_t b = buffer[i];
      if (b == kEndOfText) {
        // Whatever follows the ^Z is ignored, but a line begun before it still counts: "a", CR LF,
        // "b", ^Z gives "a" and "b".
        ended = true;
        break;
      }
      if (b == '\n') {
        // The CR is looked for only once the LF has come, so a pair split between two reads is
        // still recognised and a CR inside a line is kept.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // A moved-from string has no specified content, so it is emptied before the next line is
        // gathered.
        line.clear();
        pending = false;
      } else {
        line.push_back(static_cast<char>(b));
        pending = true;
      }
    }
  }
  // Closed before r is looked at, so a failed read does not leak the handle. After such a failure
  // the lines completed so far stay in `lines`, but the unfinished one is not added.
  IoResult closed = files.CloseFile(handle);
  if (!r.ok()) return r;
  if (pending) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return closed;
}

IoResult OpenForAppend(FileSystem& files, const std::string& name, FileHandle& handle) {
  handle = kNoFile;
  IoResult r = files.OpenFile(name, OpenMode::ReadWrite, handle);
  if (r.error == DosError::FileNotFound) {
    // Never truncating: a file another program (the mailer) creates between
    // the two calls is opened and appended to, not cut to nothing.
    r = files.CreateNewFile(name, handle);
    if (r.error == DosError::FileExists) r = files.OpenFile(name, OpenMode::ReadWrite, handle);
  }
  if (!r.ok()) return r;
  r = files.SeekToEnd(handle);
  // A file closed with ^Z by some DOS editor would hide everything appended
  // behind it from the readers, so the text goes over the ^Z.
  std::int64_t size = 0;
  if (r.ok()) r = files.FileSize(handle, size);
  // An empty file has no last byte to look at; the position from SeekToEnd stands.
  if (r.ok() && size > 0) {
    std::uint8_t last = 0;
    std::size_t got = 0;
    r = files.Seek(handle, size - 1);
    if (r.ok()) r = files.ReadBytes(handle, std::span<std::uint8_t>(&last, 1), got);
    // Reading the last byte has moved the position back to the end, which is right for ordinary
    // text. Only a ^Z needs the second seek, so that the next write replaces it.
    if (r.ok() && last == kEndOfText) r = files.Seek(handle, size - 1);
  }
  if (!r.ok()) {
    // On failure the caller gets kNoFile and has nothing to close.
    files.CloseFile(handle);
    handle = kNoFile;
  }
  return r;
}

IoResult AppendTextLine(FileSystem& files, const std::string& name, const std::string& line) {
  FileHandle handle = kNoFile;
  IoResult r = OpenForAppend(files, name, handle);
  if (!r.ok()) return r;
  std::string bytes = line + "\r\n";
  r = files.WriteBytes(handle, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                             bytes.size()));
  IoResult closed = files.CloseFile(handle);
  // A write error takes precedence over the result of the close.
  return r.ok() ? closed : r;
}
