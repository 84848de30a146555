#include "packet/BadFiles.h"

#include <algorithm>
#include <cstdio>

#include "foundation/FileIo.h"
#include "foundation/Termination.h"
#include "run/Log.h"

namespace {

// Another run or the mailer may take a number between our search and the
// move; a few more numbers settle that without searching again.
constexpr int kNumberTries = 100;
constexpr std::size_t kMaxDigits = 12;

std::string BadFileName(const std::string& directory, const std::string& kind, std::int64_t n) {
  char number[24];
  std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(n));
  return directory + "Bad" + kind + "." + number;
}

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > kMaxDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Copies `source` to a new file `target` (never an existing one) and deletes
// the source; a half-made copy is removed again.
IoResult CopyToNewFile(FileSystem& files, const std::string& source, const std::string& target) {
  FileHandle in = kNoFile;
  IoResult r = files.OpenFile(source, OpenMode::Read, in);
  if (!r.ok()) return r;
  FileHandle out = kNoFile;
  r = files.CreateNewFile(target, out);
  if (!r.ok()) {
    files.CloseFile(in);
    return r;
  }
  r = CopyBytes(files, in, out);
  if (r.ok()) r = files.CommitFile(out);
  IoResult closed = files.CloseFile(out);
  if (r.ok()) r = closed;
  files.CloseFile(in);
  if (!r.ok()) {
    files.DeleteFile(target);
    return r;
  }
  return files.DeleteFile(source);
}

// Moves `path` to the numbered name; `target` is the last name tried.
IoResult MoveToNumberedName(RunContext& ctx, const std::string& kind, const std::string& path,
                            std::string& target) {
  FileSystem& files = ctx.files();
  const std::string& directory = ctx.settings.filesPath;
  std::vector<DirEntry> found;
  files.FindFiles(directory + "Bad" + kind + ".*", found);
  std::int64_t n = NextBadFileNumber(found);
  IoResult r;
  for (int i = 0; i < kNumberTries; ++i, ++n) {
    target = BadFileName(directory, kind, n);
    if (FileExists(files, target)) continue;
    r = files.RenameFile(path, target);
    if (r.ok()) return r;
    if (FileExists(files, target)) continue;
    // Another file system: copy, still never onto an existing file.
    r = CopyToNewFile(files, path, target);
    if (r.error != DosError::FileExists) return r;
  }
  return r.ok() ? IoFail(DosError::FileExists, target) : r;
}

// A name beside the file that the packet and bundle searches never match.
IoResult RenameInPlace(FileSystem& files, const std::string& path, std::string& target) {
  std::string directory = DirectoryOf(path);
  std::string leaf = path.substr(directory.size());
  std::string stem = leaf.substr(0, leaf.find('.'));
  IoResult r;
  for (int i = 0; i < kNumberTries; ++i) {
    target = directory + stem + ".Bad" + (i == 0 ? std::string() : std::to_string(i));
    if (FileExists(files, target)) continue;
    r = files.RenameFile(path, target);
    if (r.ok() || !FileExists(files, target)) return r;
  }
  return r;
}

}  // namespace

std::int64_t NextBadFileNumber(const std::vector<DirEntry>& found) {
  std::int64_t next = 0;
  for (const DirEntry& entry : found) {
    std::size_t dot = entry.name.find('.');
    if (dot == std::string::npos) continue;
    std::string extension = entry.name.substr(dot + 1);
    if (!AllDigits(extension)) continue;
    next = std::max<std::int64_t>(next, std::stoll(extension) + 1);
  }
  return next;
}

void RenameBadFile(RunContext& ctx, const std::string& kind, const std::string& path) {
  std::string target;
  IoResult moved = MoveToNumberedName(ctx, kind, path, target);
  if (moved.ok()) {
    LogLine(ctx, 6, " - ", false);
    LogLine(ctx, 4, kind + " Renamed - " + target);
    return;
  }
  LogLine(ctx, 4, kind + " could not be moved to " + target + " - " + ErrorText(moved.code()));
  IoResult renamed = RenameInPlace(ctx.files(), path, target);
  if (!renamed.ok()) {
    LogLine(ctx, 4, kind + " could not be renamed to " + target + " - " + ErrorText(renamed.code()));
    RequireIo(renamed);
  }
  LogLine(ctx, 4, kind + " set aside as " + target);
}
