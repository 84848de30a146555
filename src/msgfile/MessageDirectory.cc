#include "msgfile/MessageDirectory.h"

#include <algorithm>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "msgfile/MessageFile.h"

namespace {

[[noreturn]] void DirectoryFull(LogSink& log, const std::string& directory) {
  FatalLine(log, 3, "Message directory " + directory + " has no number left above " +
                        IntToText(kHighestMessageNumber));
}

// Writes the whole file in one call; a failed write leaves no file behind,
// since a partial message file would be read as a message by the next run.
void WriteWholeFile(FileSystem& files, FileHandle handle, const std::string& path,
                    std::span<const std::uint8_t> bytes) {
  IoResult written = files.WriteBytes(handle, bytes);
  if (!written.ok()) {
    files.CloseFile(handle);
    files.DeleteFile(path);
    RequireIo(written);
  }
  RequireIo(files.CloseFile(handle));
}

constexpr const char* kWaitingDirectoryName = "VN_NEW";
constexpr const char* kWaitingSuffix = ".NEW";
constexpr const char* kTornSuffix = ".TMP";

// The lowest number from `number` up whose *.MSG name is free; one taken
// moves above everything the directory holds. 0 when none is left.
int FreeNumber(const MessageDirectoryHandle& handle, const std::string& directory, int number) {
  for (;;) {
    if (number > kHighestMessageNumber) return 0;
    if (!FileExists(handle.files, MessageFilePath(directory, static_cast<std::int16_t>(number)))) return number;
    // Someone else numbers files here too: go above everything now present.
    number = std::max(number, static_cast<int>(MessageFileRange(handle.files, directory).highest)) + 1;
  }
}

// Renames a waiting file to its number, or above when another program took
// that number since; returns the number it got, 0 when no number is left
// (the file then stays waiting). When the rename fails otherwise, a file of
// this run (`ours`) goes, one of a finished group stays.
int NumberNow(const MessageDirectoryHandle& handle, const std::string& directory, const std::string& name,
              int number, bool ours) {
  while (number != 0) {
    IoResult renamed = handle.files.RenameFile(name, MessageFilePath(directory, static_cast<std::int16_t>(number)));
    if (renamed.ok()) return number;
    if (!FileExists(handle.files, MessageFilePath(directory, static_cast<std::int16_t>(number)))) {
      if (ours) handle.files.DeleteFile(name);
      RequireIo(renamed);
    }
    number = FreeNumber(handle, directory, number);
  }
  return 0;
}

}  // namespace

std::string MessageFilePath(const std::string& directory, std::int16_t number) {
  return directory + IntToText(number) + ".MSG";
}

std::string WaitingDirectoryOf(const std::string& directory) { return directory + kWaitingDirectoryName + "/"; }

std::int16_t WriteNewMessageFile(const MessageDirectoryHandle& handle, const std::string& directory,
                                 std::int16_t& highest, std::span<const std::uint8_t> bytes) {
  FileSystem& files = handle.files;
  const bool afterMark = static_cast<bool>(handle.numberAfterMark);
  const std::string waiting = WaitingDirectoryOf(directory);
  int number = highest + 1;
  if (number > kHighestMessageNumber) DirectoryFull(handle.log, directory);
  handle.checkRoom(directory, static_cast<std::int64_t>(bytes.size()));
  std::string name;
  FileHandle file = kNoFile;
  for (;;) {
    if (number > kHighestMessageNumber) DirectoryFull(handle.log, directory);
    name = waiting + IntToText(static_cast<std::int16_t>(number)) + (afterMark ? kWaitingSuffix : kTornSuffix);
    IoResult created = files.CreateNewFile(name, file);
    if (created.error == DosError::PathNotFound) {
      IoResult made = files.MakeDirectory(directory + kWaitingDirectoryName);
      if (!made.ok() && made.error != DosError::AccessDenied) RequireIo(made);
      created = files.CreateNewFile(name, file);
    }
    if (created.ok()) break;
    // A file left waiting holds that number.
    if (created.error != DosError::FileExists) RequireIo(created);
    ++number;
  }
  WriteWholeFile(files, file, name, bytes);
  if (afterMark) {
    handle.numberAfterMark(name, MessageFilePath(directory, static_cast<std::int16_t>(number)));
  } else {
    number = NumberNow(handle, directory, name, number, true);
    if (number == 0) {
      files.DeleteFile(name);
      DirectoryFull(handle.log, directory);
    }
    files.RemoveDirectory(directory + kWaitingDirectoryName);  // fails while other files wait: they keep it
  }
  highest = static_cast<std::int16_t>(number);
  return highest;
}

std::int16_t NumberAboveTaken(const MessageDirectoryHandle& handle, const std::string& directory,
                              const std::string& name) {
  const int above = MessageFileRange(handle.files, directory).highest + 1;
  return static_cast<std::int16_t>(NumberNow(handle, directory, name, FreeNumber(handle, directory, above), false));
}

MessageFileCount SettleMessageDirectory(const MessageDirectoryHandle& handle, const std::string& directory) {
  FileSystem& files = handle.files;
  const std::string waiting = WaitingDirectoryOf(directory);
  std::vector<DirEntry> found;
  if (!ListFiles(files, waiting + "*.*", found)) return MessageFileRange(files, directory);
  std::vector<std::pair<int, std::string>> numbered;
  for (const DirEntry& entry : found) {
    if (!entry.isRegular) continue;
    const std::string upper = UpperText(entry.name);
    const std::size_t dot = upper.find('.');
    const std::string stem = upper.substr(0, dot);
    if (dot != std::string::npos && upper.substr(dot) == kWaitingSuffix && IsNumber(stem)) {
      numbered.emplace_back(TextToInt(stem), entry.name);
    } else {
      RequireIo(files.DeleteFile(waiting + entry.name));
    }
  }
  // In the order they were written.
  std::sort(numbered.begin(), numbered.end());
  int number = MessageFileRange(files, directory).highest + 1;
  for (const auto& [wanted, name] : numbered) {
    number = NumberNow(handle, directory, waiting + name, FreeNumber(handle, directory, number), false);
    if (number == 0) DirectoryFull(handle.log, directory);
    ++number;
  }
  files.RemoveDirectory(directory + kWaitingDirectoryName);
  return MessageFileRange(files, directory);
}

void RewriteMessageFile(FileSystem& files, const std::string& path, std::span<const std::uint8_t> bytes) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? path.substr(0, dot)
                         : path;
  // Not a *.MSG name, so a temporary left by a killed run is never read as a
  // message; the next rewrite of the same file truncates it.
  std::string temporary = stem + ".TMP";
  FileHandle handle = kNoFile;
  RequireIo(files.CreateFile(temporary, handle));
  WriteWholeFile(files, handle, temporary, bytes);
  RequireIo(files.ReplaceFile(temporary, path));
}

std::int16_t WriteCopyToMessageDirectory(const MessageDirectoryHandle& handle, const std::string& directory,
                                         std::int16_t& highest, const MessageCopy& copy, bool intl,
                                         const std::string& label) {
  if (directory.empty()) {
    handle.log.Line(6, " - Killed", false);
    return 0;
  }
  std::vector<std::uint8_t> bytes;
  EncodeMessageFile(handle.settings, handle.clock, copy, intl, bytes);
  std::int16_t number = WriteNewMessageFile(handle, directory, highest, bytes);
  if (!label.empty()) handle.log.Line(6, " - Tossed [" + label + "] " + IntToText(number) + ".MSG", false);
  return number;
}
