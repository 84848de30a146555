#include "foundation/TextFiles.h"

#include <cstdint>

namespace {

constexpr std::size_t kReadBufferBytes = 65535;
constexpr std::uint8_t kEndOfText = 0x1A;  // ^Z, the DOS end of a text file

}  // namespace

IoResult ReadTextLines(FileSystem& files, const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  FileHandle handle = kNoFile;
  IoResult r = files.OpenFile(name, OpenMode::Read, handle);
  if (!r.ok()) return r;
  std::vector<std::uint8_t> buffer(kReadBufferBytes);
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
        ended = true;
        break;
      }
      if (b == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
        pending = false;
      } else {
        line.push_back(static_cast<char>(b));
        pending = true;
      }
    }
  }
  IoResult closed = files.CloseFile(handle);
  if (!r.ok()) return r;
  if (pending) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return closed;
}

namespace {

// A file closed with ^Z by some DOS editor would hide everything appended
// behind it from the readers. `at` is the ^Z's offset, or -1 when the file
// does not end with one; the handle's position stays.
IoResult FindClosingEndOfText(FileSystem& files, FileHandle handle, std::int64_t& at) {
  at = -1;
  std::int64_t size = 0;
  IoResult r = files.FileSize(handle, size);
  if (!r.ok() || size == 0) return r;
  std::uint8_t last = 0;
  std::size_t got = 0;
  r = files.ReadAt(handle, size - 1, std::span<std::uint8_t>(&last, 1), got);
  if (r.ok() && got == 1 && last == kEndOfText) at = size - 1;
  return r;
}

}  // namespace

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
  // The text goes over a closing ^Z.
  std::int64_t closing = -1;
  if (r.ok()) r = FindClosingEndOfText(files, handle, closing);
  if (r.ok() && closing >= 0) r = files.Seek(handle, closing);
  if (!r.ok()) {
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
  return r.ok() ? closed : r;
}

IoResult OpenForLines(FileSystem& files, const std::string& name, FileHandle& handle) {
  handle = kNoFile;
  IoResult r = files.OpenFile(name, OpenMode::Append, handle);
  if (r.error == DosError::FileNotFound) {
    FileHandle created = kNoFile;
    r = files.CreateNewFile(name, created);
    if (r.ok()) r = files.CloseFile(created);
    if (r.ok() || r.error == DosError::FileExists) r = files.OpenFile(name, OpenMode::Append, handle);
  }
  if (!r.ok()) return r;
  // The writes go to the end anyway: a closing ^Z is cut.
  r = files.SeekToEnd(handle);
  std::int64_t closing = -1;
  if (r.ok()) r = FindClosingEndOfText(files, handle, closing);
  if (r.ok() && closing >= 0) r = files.Seek(handle, closing);
  if (r.ok() && closing >= 0) r = files.Truncate(handle);
  if (!r.ok()) {
    files.CloseFile(handle);
    handle = kNoFile;
  }
  return r;
}

IoResult WriteTextLine(FileSystem& files, FileHandle handle, const std::string& line) {
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes += line;
  bytes += "\r\n";
  return files.WriteBytes(handle,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
