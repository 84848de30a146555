/*
 * Passes calls to a real file system and keeps a second account of what would outlast a power cut.
 * Each tracked file has an inode entry with its durable bytes and the pending changes since;
 * names_ is the present state of the names, durableNames_ the forced one, nameChanges_ the steps
 * between. Forcings move pending state into the durable one. At the chosen call ProcessKilled is
 * thrown, and LosePower then rebuilds the files from the durable state plus the pending parts that
 * KeptNameChanges, FinishedEarly and KeepsWrite let survive.
 */
#include "support/PowerLossFileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: toupper is undefined for a negative char.
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The name as the disk spells it: the code under test may name a file in
// another case (settings are upper-cased), which the file system under test
// resolves but std::filesystem does not.
std::filesystem::path OnDisk(const std::string& absolute) {
  // Resolves one part at a time. A part that exists as spelled is taken as it is; otherwise the
  // directory is searched ignoring case, so MAIL.DAT finds mail.dat. A part without a match keeps
  // its spelling, which gives a file still to be made a usable path.
  std::filesystem::path resolved = "/";
  std::error_code error;
  for (const auto& part : std::filesystem::path(absolute).relative_path()) {
    std::filesystem::path next = resolved / part;
    if (!std::filesystem::exists(next, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(resolved, error)) {
        if (SameIgnoringCase(entry.path().filename().string(), part.string())) next = entry.path();
      }
    }
    resolved = next;
  }
  return resolved;
}

}  // namespace

PowerLossFileSystem::PowerLossFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

PowerLossFileSystem::~PowerLossFileSystem() {
  std::error_code error;
  // The directory holds hard links, so removing it leaves files that have other names in place.
  if (!keepDirectory_.empty()) std::filesystem::remove_all(keepDirectory_, error);
}

void PowerLossFileSystem::CutPowerAt(int n) { cutAt_ = n; }

bool PowerLossFileSystem::Dies() {
  if (cut_) return true;
  // Counts from 1: with cutAt_ 3 two calls pass and the third throws before its change reaches the
  // base. Forcings count too. A cutAt_ of 0, as LosePower leaves it, is never met.
  if (++changes_ == cutAt_) cut_ = true;
  return cut_;
}

// For calls that change nothing: they do not move the count, but must fail once the power is gone.
void PowerLossFileSystem::ThrowIfCut() const {
  if (cut_) throw ProcessKilled{};
}

std::string PowerLossFileSystem::Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string here;
  base_.CurrentDirectory(here);
  if (here.empty() || here.back() != '/') here += '/';
  return here + path;
}

// Upper-cases the absolute path so that all spellings of a name share one map entry; the spelling
// itself is kept in the entry's value.
std::string PowerLossFileSystem::Key(const std::string& path) {
  std::string key = Absolute(path);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Gives the index of the file's inode, entering the file on first sight, or -1 if it cannot be
// opened. Must run before the base changes the file or its name; afterwards the old state could no
// longer be read, and the new one would pass for durable.
int PowerLossFileSystem::Track(const std::string& path) {
  const std::string key = Key(path);
  if (auto it = names_.find(key); it != names_.end()) return it->second.inode;
  // Not changed through us yet: whatever is on disk now counts as durable.
  FileHandle handle = kNoFile;
  if (!base_.OpenFile(path, OpenMode::Read, handle).ok()) return -1;
  Inode inode;
  std::uint8_t buffer[65536];
  // Starts at 1 only to enter the loop; a read of 0 bytes ends it.
  for (std::size_t got = 1; got != 0;) {
    if (!base_.ReadBytes(handle, buffer, got).ok()) break;
    inode.durable.insert(inode.durable.end(), buffer, buffer + got);
  }
  base_.CloseFile(handle);
  std::string spelling = Absolute(path);
  std::vector<DirEntry> found;
  // Takes the last part's spelling from the listing, and only if exactly one entry matches.
  if (base_.FindFiles(spelling, found).ok() && found.size() == 1) {
    spelling = spelling.substr(0, spelling.find_last_of('/') + 1) + found[0].name;
  }
  std::error_code error;
  auto modified = std::filesystem::last_write_time(OnDisk(spelling), error);
  if (!error) inode.modified = modified;
  const int id = static_cast<int>(inodes_.size());
  if (keepDirectory_.empty()) {
    // Outside every directory the code lists, on the file system of the
    // temporary directories the tests work in.
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-keep-XXXXXX").string();
    keepDirectory_ = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : "";
  }
  if (!keepDirectory_.empty()) {
    const std::string keep = keepDirectory_ + std::to_string(++keeps_);
    // A second name keeps the original file alive after its own name is deleted, so LosePower can
    // put that same file back instead of a copy. On failure `keep` stays empty and the bytes are
    // used.
    std::filesystem::create_hard_link(OnDisk(spelling), keep, error);
    if (!error) inode.keep = keep;
  }
  inodes_.push_back(std::move(inode));
  names_[key] = {spelling, id};
  durableNames_[key] = {spelling, id};
  return id;
}

// An empty `gone` only adds a name, an empty `path` only removes one. With both it is a single
// step, so a power loss keeps or drops a rename as a whole.
void PowerLossFileSystem::ChangeNames(const std::string& gone, const std::string& path, int inode) {
  NameChange change;
  if (!gone.empty()) {
    change.removedKey = Key(gone);
    // Erased before the new name is entered: for a rename that only changes case both keys are
    // equal, and the other order would lose the entry.
    names_.erase(change.removedKey);
  }
  if (!path.empty()) {
    change.key = Key(path);
    change.spelling = Absolute(path);
    change.inode = inode;
    names_[change.key] = {change.spelling, inode};
  }
  nameChanges_.push_back(std::move(change));
}

// For a truncation the offset is the new length. A write beyond the end fills the gap with zeros:
// 4 bytes at offset 10 of a 6-byte content give 14 bytes, with 6 to 9 zero. That happens when an
// earlier pending write was dropped.
void PowerLossFileSystem::Apply(std::vector<std::uint8_t>& content, const Change& change) {
  const auto offset = static_cast<std::size_t>(change.offset);
  if (change.truncate) {
    content.resize(offset);
    return;
  }
  if (offset + change.bytes.size() > content.size()) content.resize(offset + change.bytes.size());
  std::copy(change.bytes.begin(), change.bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PowerLossFileSystem::Remember(int inode, Change change) {
  if (inode < 0) return;
  // Serials rise across all files, so one number marks a moment for each of them. `written` stays
  // set after a forcing, because it tells that the file no longer equals its kept original.
  change.serial = ++serial_;
  inodes_[static_cast<std::size_t>(inode)].written = true;
  inodes_[static_cast<std::size_t>(inode)].pending.push_back(std::move(change));
}

IoResult PowerLossFileSystem::OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) {
  ThrowIfCut();
  const int inode = Track(path);
  IoResult r = base_.OpenFile(path, mode, handle);
  if (r.ok()) open_[handle] = {inode, 0};
  return r;
}

IoResult PowerLossFileSystem::CreateFile(const std::string& path, FileHandle& handle) {
  if (Dies()) throw ProcessKilled{};
  int inode = Track(path);
  IoResult r = base_.CreateFile(path, handle);
  if (!r.ok()) return r;
  // Creating over a known file counts as cutting that same inode to length 0, so its old bytes
  // return if the truncation is lost. A new file gets an empty inode and a name change, and both
  // have to be forced to last.
  if (inode >= 0) {
    Remember(inode, {true, 0, {}});
  } else {
    inodes_.push_back({});
    inode = static_cast<int>(inodes_.size()) - 1;
    ChangeNames({}, path, inode);
  }
  open_[handle] = {inode, 0};
  return r;
}

IoResult PowerLossFileSystem::CreateNewFile(const std::string& path, FileHandle& handle) {
  if (Dies()) throw ProcessKilled{};
  // Called for its entry in the tables, not its result: on success the name gets a new inode in
  // any case.
  Track(path);
  IoResult r = base_.CreateNewFile(path, handle);
  if (!r.ok()) return r;
  inodes_.push_back({});
  const int inode = static_cast<int>(inodes_.size()) - 1;
  ChangeNames({}, path, inode);
  open_[handle] = {inode, 0};
  return r;
}

IoResult PowerLossFileSystem::CloseFile(FileHandle handle) {
  ThrowIfCut();
  // A forcing under way goes on without the handle.
  if (auto early = early_.find(handle); early != early_.end()) {
    orphans_.push_back(early->second);
    early_.erase(early);
  }
  open_.erase(handle);
  return base_.CloseFile(handle);
}

IoResult PowerLossFileSystem::ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer,
                                        std::size_t& got) {
  ThrowIfCut();
  IoResult r = base_.ReadBytes(handle, buffer, got);
  // WriteBytes and Truncate are given no offset, so the position of each handle is followed here
  // through reads, writes and seeks.
  if (r.ok()) open_[handle].position += static_cast<std::int64_t>(got);
  return r;
}

IoResult PowerLossFileSystem::WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.WriteBytes(handle, bytes);
  if (r.ok()) {
    Open& open = open_[handle];
    // The bytes are copied, as the span belongs to the caller and may be gone when the change is
    // applied.
    Remember(open.inode, {false, open.position, {bytes.begin(), bytes.end()}});
    open.position += static_cast<std::int64_t>(bytes.size());
  }
  return r;
}

IoResult PowerLossFileSystem::ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                                     std::size_t& got) {
  ThrowIfCut();
  return base_.ReadAt(handle, offset, buffer, got);
}

IoResult PowerLossFileSystem::WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.WriteAt(handle, offset, bytes);
  // Carries its own offset, so the tracked position stays where it is.
  if (r.ok()) Remember(open_[handle].inode, {false, offset, {bytes.begin(), bytes.end()}});
  return r;
}

IoResult PowerLossFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  ThrowIfCut();
  IoResult r = base_.Seek(handle, offset);
  if (r.ok()) open_[handle].position = offset;
  return r;
}

IoResult PowerLossFileSystem::SeekToEnd(FileHandle handle) {
  ThrowIfCut();
  IoResult r = base_.SeekToEnd(handle);
  std::int64_t size = 0;
  if (r.ok() && base_.FileSize(handle, size).ok()) open_[handle].position = size;
  return r;
}

IoResult PowerLossFileSystem::FileSize(FileHandle handle, std::int64_t& size) {
  ThrowIfCut();
  return base_.FileSize(handle, size);
}

IoResult PowerLossFileSystem::Truncate(FileHandle handle) {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.Truncate(handle);
  if (r.ok()) {
    const Open& open = open_[handle];
    // Cuts at the handle's position, which becomes the new length.
    Remember(open.inode, {true, open.position, {}});
  }
  return r;
}

// Moves nothing in the account: what was pending stays pending until a forcing.
IoResult PowerLossFileSystem::CommitFile(FileHandle handle) {
  ThrowIfCut();
  return base_.CommitFile(handle);
}

IoResult PowerLossFileSystem::ForceWrittenFiles() {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.ForceWrittenFiles();
  if (!r.ok()) return r;
  ++forcings_;
  // Pending changes are applied in the order made, so where two overlap the later one wins.
  for (Inode& inode : inodes_) {
    for (const Change& change : inode.pending) Apply(inode.durable, change);
    inode.pending.clear();
  }
  early_.clear();
  orphans_.clear();
  durableNames_ = names_;
  nameChanges_.clear();
  return r;
}

IoResult PowerLossFileSystem::ForceFile(FileHandle handle) {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.ForceFile(handle);
  if (!r.ok()) return r;
  ++forcings_;
  early_.erase(handle);
  // Makes only the content durable. The name of a new file stays a pending name change, so without
  // a forced directory the file can still vanish with all its forced bytes.
  const int id = open_[handle].inode;
  if (id >= 0) {
    Inode& inode = inodes_[static_cast<std::size_t>(id)];
    for (const Change& change : inode.pending) Apply(inode.durable, change);
    inode.pending.clear();
  }
  return r;
}

IoResult PowerLossFileSystem::ForceDirectory(const std::string& directory) {
  if (Dies()) throw ProcessKilled{};
  IoResult r = base_.ForceDirectory(directory);
  if (!r.ok()) return r;
  ++forcings_;
  // Names are kept in one table for all directories, so forcing any one of them makes every name
  // change durable.
  durableNames_ = names_;
  nameChanges_.clear();
  return r;
}

// Each handle counts as a call of its own, so a cut can fall between two of them. Nothing becomes
// durable yet; serial_ notes how far this forcing reaches.
void PowerLossFileSystem::StartForcing(std::span<const FileHandle> handles) {
  for (FileHandle handle : handles) {
    if (Dies()) throw ProcessKilled{};
    const int inode = open_[handle].inode;
    if (inode >= 0) early_[handle] = {inode, serial_};
  }
}

void PowerLossFileSystem::Finish(const Early& early) {
  Inode& inode = inodes_[static_cast<std::size_t>(early.inode)];
  // Changes are pending in the order made.
  std::size_t done = 0;
  // If a forcing began at serial 6, pending changes 5 and 6 become durable and 7, written later,
  // stays pending.
  while (done < inode.pending.size() && inode.pending[done].serial <= early.upTo) {
    Apply(inode.durable, inode.pending[done]);
    ++done;
  }
  inode.pending.erase(inode.pending.begin(), inode.pending.begin() + static_cast<std::ptrdiff_t>(done));
}

IoResult PowerLossFileSystem::ForceTogether(std::span<const FileHandle> files,
                                           std::span<const std::string> directories) {
  // Indices into files, then into directories, then the early forcings of
  // closed handles, which finish among them.
  const std::vector<Early> orphans = std::move(orphans_);
  orphans_.clear();
  const std::size_t named = files.size() + directories.size();
  std::vector<std::size_t> waiting(named + orphans.size());
  for (std::size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
  IoResult result;
  std::vector<IoResult> results(waiting.size());
  while (!waiting.empty()) {
    // NextToFinish chooses who is done next and must return an index below the size it gets. As
    // each completion counts as a call, a cut can leave any subset chosen so far durable. With 2
    // files, 1 directory and 1 orphan, index 2 is the directory and 3 is orphans[0].
    const std::size_t pick = NextToFinish(waiting.size());
    const std::size_t i = waiting[pick];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(pick));
    if (i >= named) {
      if (Dies()) throw ProcessKilled{};
      ++forcings_;
      Finish(orphans[i - named]);
      continue;
    }
    results[i] = i < files.size() ? ForceFile(files[i]) : ForceDirectory(directories[i - files.size()]);
    // A directory that no longer exists has nothing left to force and is no failure; a missing
    // file still is.
    if (i >= files.size() &&
        (results[i].error == DosError::FileNotFound || results[i].error == DosError::PathNotFound)) {
      results[i] = IoOk();
    }
  }
  // Reports the first failure in the order of the arguments, whatever order the forcings finished
  // in.
  for (const IoResult& r : results) {
    if (!r.ok()) return r;
  }
  return result;
}

IoResult PowerLossFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (Dies()) throw ProcessKilled{};
  const int inode = Track(from);
  // Enters a file already under the new name before the base is asked, so its content is known if
  // the rename takes its place.
  Track(to);
  IoResult r = base_.RenameFile(from, to);
  if (r.ok()) {
    ChangeNames(from, to, inode);
  }
  return r;
}

IoResult PowerLossFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  if (Dies()) throw ProcessKilled{};
  const int inode = Track(from);
  // The file about to be replaced must be in the account first: if the power goes before the new
  // name is durable, this is the one that comes back.
  Track(to);
  IoResult r = base_.ReplaceFile(from, to);
  if (r.ok()) {
    ChangeNames(from, to, inode);
  }
  return r;
}

IoResult PowerLossFileSystem::LinkFile(const std::string& existing, const std::string& newName) {
  if (Dies()) throw ProcessKilled{};
  const int inode = Track(existing);
  Track(newName);
  IoResult r = base_.LinkFile(existing, newName);
  // Both names now lead to one inode, so a write through either is recorded once for both.
  if (r.ok()) ChangeNames({}, newName, inode);
  return r;
}

IoResult PowerLossFileSystem::DeleteFile(const std::string& path) {
  if (Dies()) throw ProcessKilled{};
  // Saves the content and the durable name first, since a deletion that was not forced can be
  // undone by the power loss.
  Track(path);
  IoResult r = base_.DeleteFile(path);
  if (r.ok()) ChangeNames(path, {}, -1);
  return r;
}

IoResult PowerLossFileSystem::FindFiles(const std::string& pattern, std::vector<DirEntry>& found) {
  ThrowIfCut();
  return base_.FindFiles(pattern, found);
}

// Turns the disk into one state a power loss could leave and begins a new account from it.
// Contents are worked out in memory before any file is deleted.
void PowerLossFileSystem::LosePower() {
  for (const auto& [handle, open] : open_) base_.CloseFile(handle);
  open_.clear();

  std::map<std::string, Name> survivors = durableNames_;
  // The surviving name changes are always a prefix: with 3 pending and 2 kept, the first two
  // happened and the third did not.
  const std::size_t kept = KeptNameChanges(nameChanges_.size());
  for (std::size_t i = 0; i < kept; ++i) {
    const NameChange& change = nameChanges_[i];
    if (!change.removedKey.empty()) survivors.erase(change.removedKey);
    if (!change.key.empty()) survivors[change.key] = {change.spelling, change.inode};
  }
  // Forcings begun and not waited for may have finished before the power went.
  for (const auto& [handle, early] : early_) {
    // Finished before the contents are built, so that writes covered by a completed forcing are no
    // longer offered to KeepsWrite.
    if (FinishedEarly()) Finish(early);
  }
  for (const Early& early : orphans_) {
    if (FinishedEarly()) Finish(early);
  }
  early_.clear();
  orphans_.clear();
  std::vector<std::vector<std::uint8_t>> contents;
  for (const Inode& inode : inodes_) {
    std::vector<std::uint8_t> content = inode.durable;
    for (const Change& change : inode.pending) {
      // Asked for each write separately, so a later write may survive an earlier one that is lost.
      if (KeepsWrite()) Apply(content, change);
    }
    contents.push_back(std::move(content));
  }

  // Clears the names of now, of the last forcing and of the outcome, so that nothing is left under
  // a name that did not survive.
  for (const auto* names : {&names_, &durableNames_, &survivors}) {
    for (const auto& [key, name] : *names) base_.DeleteFile(name.spelling);
  }
  std::vector<Inode> fresh;
  for (auto& [key, name] : survivors) {
    const std::vector<std::uint8_t>& content = contents[static_cast<std::size_t>(name.inode)];
    FileHandle handle = kNoFile;
    const Inode& old = inodes_[static_cast<std::size_t>(name.inode)];
    std::error_code error;
    // A file never written to comes back as the original itself through its kept link. If that
    // fails, or the file was written, it is made anew from the bytes.
    if (!old.written && !old.keep.empty()) {
      std::filesystem::create_hard_link(old.keep, OnDisk(name.spelling), error);
    }
    if ((old.written || old.keep.empty() || error) && base_.CreateFile(name.spelling, handle).ok()) {
      if (!content.empty()) base_.WriteBytes(handle, content);
      base_.CloseFile(handle);
      // The new copy would carry the present time, so an unwritten file gets its old one back.
      if (!old.written && old.modified) std::filesystem::last_write_time(OnDisk(name.spelling), *old.modified, error);
    }
    // What survived is now durable with nothing pending. `written` is carried over and a written
    // file drops its link, because the original no longer matches its content.
    fresh.push_back({content, {}, old.written, old.modified, old.written ? std::string() : old.keep});
    name.inode = static_cast<int>(fresh.size()) - 1;
  }
  inodes_ = std::move(fresh);
  names_ = survivors;
  durableNames_ = survivors;
  nameChanges_.clear();
  // The object can be used on as the restarted machine; another cut needs a new CutPowerAt,
  // counted from 1 again.
  cut_ = false;
  cutAt_ = 0;
  changes_ = 0;
  forcings_ = 0;
  // Comes last, so that the files rewritten above were changed before the new boot time.
  if (machine_ != nullptr) machine_->Restart();
}
