#include "msgfile/MessageDirectory.h"

#include <algorithm>

#include "foundation/FileHelpers.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "run/Log.h"

namespace {

[[noreturn]] void DirectoryFull(RunContext& ctx, const std::string& directory) {
  FatalError(ctx, 3, "Message directory " + directory + " has no number left above " +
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

std::int16_t WriteNewMessageFile(RunContext& ctx, const std::string& directory, std::int16_t& highest,
                                 std::span<const std::uint8_t> bytes) {
  FileSystem& files = ctx.files();
  int number = highest + 1;
  for (;;) {
    if (number > kHighestMessageNumber) DirectoryFull(ctx, directory);
    std::string path = MessageFilePath(directory, static_cast<std::int16_t>(number));
    FileHandle handle = kNoFile;
    IoResult created = files.CreateNewFile(path, handle);
    if (created.ok()) {
      WriteWholeFile(files, handle, path, bytes);
      highest = static_cast<std::int16_t>(number);
      return highest;
    }
    if (created.error != DosError::FileExists) RequireIo(created);
    // Someone else numbers files here too: go above everything now present.
    MessageFileCount range = MessageFileRange(files, directory);
    number = std::max(number, static_cast<int>(range.highest)) + 1;
  }
}

void RewriteMessageFile(RunContext& ctx, const std::string& path, std::span<const std::uint8_t> bytes) {
  FileSystem& files = ctx.files();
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
