#include "msgfile/MessageDirectory.h"

#include <algorithm>
#include <vector>

#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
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

}  // namespace

std::string MessageFilePath(const std::string& directory, std::int16_t number) {
  return directory + IntToText(number) + ".MSG";
}

std::int16_t WriteNewMessageFile(const MessageDirectoryHandle& handle, const std::string& directory,
                                 std::int16_t& highest, std::span<const std::uint8_t> bytes) {
  FileSystem& files = handle.files;
  int number = highest + 1;
  for (;;) {
    if (number > kHighestMessageNumber) DirectoryFull(handle.log, directory);
    std::string path = MessageFilePath(directory, static_cast<std::int16_t>(number));
    FileHandle file = kNoFile;
    IoResult created = files.CreateNewFile(path, file);
    if (created.ok()) {
      // The name is ours now; the guard reopens it to check the room left.
      files.CloseFile(file);
      file = handle.openWithRoom(path);
      WriteWholeFile(files, file, path, bytes);
      highest = static_cast<std::int16_t>(number);
      return highest;
    }
    if (created.error != DosError::FileExists) RequireIo(created);
    // Someone else numbers files here too: go above everything now present.
    MessageFileCount range = MessageFileRange(files, directory);
    number = std::max(number, static_cast<int>(range.highest)) + 1;
  }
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
