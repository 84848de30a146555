#include "run/UnitFiles.h"

#include <algorithm>
#include <iterator>

#include "foundation/Termination.h"
#include "foundation/Text.h"

namespace {

// Room above a file's length before its bound must be raised (one manifest
// write). Another program that grows a base file past it is caught by the
// proof; the guard of MSGINFO catches the rest.
constexpr std::int64_t kBoundSlack = std::int64_t{64} << 20;

constexpr const char* kBackupPrefix = "VN_Undo.";

std::string_view ParentKey(std::string_view key) {
  std::size_t slash = key.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash + 1);
}

// UnitPathKey into storage that is kept.
void KeyInto(std::string& key, std::string_view path) {
  key.assign(path);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The directory holding `path`, as ForceDirectory takes it.
std::string DirectoryPart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Gone(const IoResult& r) { return r.error == DosError::FileNotFound || r.error == DosError::PathNotFound; }

std::string WithSlash(const std::string& directory) {
  return !directory.empty() && directory.back() != '/' ? directory + "/" : directory;
}

bool ReadWhole(FileSystem& files, const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  FileHandle handle = kNoFile;
  if (!files.OpenFile(path, OpenMode::Read, handle).ok()) return false;
  std::uint8_t block[8192];
  for (;;) {
    std::size_t got = 0;
    IoResult read = files.ReadBytes(handle, block, got);
    if (!read.ok()) {
      files.CloseFile(handle);
      RequireIo(read);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  RequireIo(files.CloseFile(handle));
  return true;
}

// Reads what the file holds at [offset, offset + count); fewer bytes at its
// end. The handle's position stays.
std::vector<std::uint8_t> ReadRange(FileSystem& files, FileHandle handle, std::int64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  RequireIo(files.ReadAt(handle, offset, bytes, got));
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string UnitPathKey(const std::string& path) { return UpperText(path); }

void UnitFiles::SetDirectory(const std::string& directory) {
  directory_ = WithSlash(directory);
  directoryKey_ = UnitPathKey(directory_);
}

void UnitFiles::Exclude(const std::string& path) { excluded_.insert(UnitPathKey(path)); }

void UnitFiles::Watch(const std::string& path) { watched_.push_back(path); }

void UnitFiles::WatchDirectory(const std::string& directory, bool removeWhenEmpty, NameFilter ours) {
  watchedDirectories_.push_back(WithSlash(directory));
  base_.OwnDirectory(directory);
  const std::string key = UnitPathKey(WithSlash(directory));
  if (removeWhenEmpty) removedWhenEmpty_.insert(key);
  auto known = std::find_if(watchedKeys_.begin(), watchedKeys_.end(), [&](const WatchedKey& w) { return w.key == key; });
  if (known == watchedKeys_.end()) {
    watchedKeys_.push_back({key, std::move(ours), {}, 0});
  } else if (ours) {
    known->ours = std::move(ours);
  }
}

void UnitFiles::WatchNumberedDirectory(const std::string& directory, NameNumber number) {
  NameFilter ours = [number](const std::string& name) { return number(name) >= 0; };
  WatchDirectory(directory, false, std::move(ours));
  const std::string key = UnitPathKey(WithSlash(directory));
  for (WatchedKey& w : watchedKeys_) {
    if (w.key == key) w.number = std::move(number);
  }
}

void UnitFiles::RemoveEmptyDirectories(const UnitManifest& m) {
  for (const UnitPrivateDirectory& d : m.privateDirectories) {
    // Fails while names are left in it, which keep it.
    if (removedWhenEmpty_.count(UnitPathKey(d.path)) != 0) base_.RemoveDirectory(d.path.substr(0, d.path.size() - 1));
  }
}

void UnitFiles::Guard(const std::string& path) { guarded_.push_back(path); }

void UnitFiles::NeverForce(const std::string& path) { unforced_.insert(UnitPathKey(path)); }

void UnitFiles::AlreadyForced(const std::string& path) { writtenClosed_.erase(UnitPathKey(path)); }

bool UnitFiles::Excluded(const std::string& key) const {
  if (excluded_.count(key) != 0) return true;
  if (key.compare(0, directoryKey_.size(), directoryKey_) != 0) return false;
  static const std::string kSlots[2] = {UnitPathKey(kManifestSlotNames[0]), UnitPathKey(kManifestSlotNames[1])};
  static const std::string kBackup = UnitPathKey(kBackupPrefix);
  const std::string_view leaf = std::string_view(key).substr(directoryKey_.size());
  return leaf == kSlots[0] || leaf == kSlots[1] || leaf.starts_with(kBackup);
}

const UnitFiles::WatchedKey* UnitFiles::WatchedParent(const std::string& key) const {
  const std::string_view parent = ParentKey(key);
  auto watched = std::find_if(watchedKeys_.begin(), watchedKeys_.end(), [&](const WatchedKey& w) { return w.key == parent; });
  return watched == watchedKeys_.end() ? nullptr : &*watched;
}

bool UnitFiles::InPrivateDirectory(const std::string& key) const {
  const WatchedKey* watched = WatchedParent(key);
  if (watched == nullptr) return false;
  return !watched->ours || watched->ours(key.substr(watched->key.size()));
}

bool UnitFiles::ListedAtStart(const std::string& key) const {
  const WatchedKey* watched = WatchedParent(key);
  if (watched != nullptr && watched->number) return watched->number(key.substr(watched->key.size())) < watched->numberedFrom;
  return appends_.count(key) != 0;
}

bool UnitFiles::Exists(const std::string& path, DirEntry* entry) {
  std::vector<DirEntry> found;
  IoResult listed = base_.FindFiles(path, found);
  if (listed.error == DosError::PathNotFound || listed.error == DosError::FileNotFound) return false;
  RequireIo(listed);
  const std::string leaf = UnitPathKey(path.substr(path.find_last_of('/') + 1));
  for (const DirEntry& e : found) {
    if (UnitPathKey(e.name) != leaf) continue;
    if (entry != nullptr) *entry = e;
    return true;
  }
  return false;
}

std::int64_t UnitFiles::SizeOf(FileHandle handle, Tracked& file) {
  if (file.size < 0) RequireIo(base_.FileSize(handle, file.size));
  return file.size;
}

UnitFiles::~UnitFiles() {
  try {
    LetGoOfKept(false);
  } catch (...) {
    // A test's dead disk refuses even this; the process is gone anyway.
  }
  slots_.Close(base_);
}

void UnitFiles::Save(bool force) {
  ++manifest_.sequence;
  slots_.Write(base_, directory_, manifest_, slot_, force);
}

void UnitFiles::Open(const std::string& path, FileHandle handle, bool created, bool forWriting) {
  Tracked& file = handles_[handle];
  if (!file.key.empty()) --handlesPerKey_[file.key];
  file = Tracked{path, UnitPathKey(path), 0, created ? 0 : -1, false};
  file.excluded = Excluded(file.key);
  ++handlesPerKey_[file.key];
  if (forWriting) forced_.erase(file.key);
  // Opened again before its forcing: the new handle takes the duty over.
  if (auto kept = kept_.find(file.key); kept != kept_.end()) {
    CloseKept(kept->second.handle);
    kept_.erase(kept);
    file.written = true;
  }
}

// --- the group ---------------------------------------------------------

void UnitFiles::BeginGroup(KeyedFile* signatures) {
  UnitManifest next;
  next.sequence = manifest_.sequence;
  next.group = manifest_.group + 1;
  next.open = true;
  next.resumes = manifest_.resumes;
  signatures_ = signatures != nullptr && signatures->handle != kNoFile ? signatures : nullptr;
  if (signatures_ != nullptr) {
    signatures_->held = true;
    next.journalMark = true;
    next.markSalt = signatures_->journal.salt;
    next.markSequence = signatures_->journal.sequence;
  }
  manifest_ = std::move(next);
  finishesToCome_.clear();
  // Sizes are asked again once per handle and group: others may have
  // written the files between groups.
  for (auto& [handle, file] : handles_) file.size = -1;
  appends_.clear();
  created_.clear();
  vacated_.clear();
  backups_ = 0;
  groupBytes_ = 0;
  groupMessages_ = 0;
  auto watch = [&](const std::string& path, std::int64_t size) {
    appends_[UnitPathKey(path)] = manifest_.appends.size();
    manifest_.appends.push_back({path, size, size + kBoundSlack});
  };
  for (const std::string& path : watched_) {
    DirEntry entry;
    if (Exists(path, &entry)) watch(path, entry.size);
  }
  for (const std::string& directory : watchedDirectories_) {
    UnitPrivateDirectory listed{directory, {}, -1};
    std::vector<DirEntry> found;
    IoResult r = base_.FindFiles(directory + "*.*", found);
    if (r.error != DosError::PathNotFound) RequireIo(r);
    const std::string key = UnitPathKey(directory);
    auto numbered = std::find_if(watchedKeys_.begin(), watchedKeys_.end(),
                                 [&](const WatchedKey& w) { return w.key == key && w.number; });
    if (numbered != watchedKeys_.end()) {
      std::int64_t from = 0;
      for (const DirEntry& e : found) {
        if (e.isRegular) from = std::max(from, numbered->number(e.name) + 1);
      }
      numbered->numberedFrom = from;
      listed.numberedFrom = from;
      manifest_.privateDirectories.push_back(std::move(listed));
      continue;
    }
    for (const DirEntry& e : found) {
      if (!e.isRegular) continue;
      listed.names.push_back(e.name);
      watch(directory + e.name, e.size);
    }
    manifest_.privateDirectories.push_back(std::move(listed));
  }
  for (const std::string& path : guarded_) {
    UnitCheck check{path, {}};
    if (ReadWhole(base_, path, check.bytes)) manifest_.checks.push_back(std::move(check));
  }
  Save();
  open_ = true;
  closing_ = false;
}

void UnitFiles::BeginUnit(const UnitInput& input) {
  // What the unit before closed goes to the disk while this one works.
  StartKeptForcings();
  manifest_.inputs.push_back(input);
}

std::int64_t UnitFiles::ResumeAt(const UnitInput& input) const {
  for (const UnitInput& r : manifest_.resumes) {
    if (UnitPathKey(r.path) == UnitPathKey(input.path) && r.size == input.size && r.modified == input.modified &&
        r.device == input.device && r.inode == input.inode) {
      return r.next;
    }
  }
  return 0;
}

void UnitFiles::CountWork(std::int64_t inputBytes, int messages) {
  groupBytes_ += inputBytes;
  groupMessages_ += messages;
}

bool UnitFiles::GroupFull() const { return groupBytes_ >= kGroupInputBytes || groupMessages_ >= kGroupMessages; }

const UnitInput* UnitFiles::CurrentUnit() const {
  return open_ && !manifest_.inputs.empty() ? &manifest_.inputs.back() : nullptr;
}

void UnitFiles::SetUnitNext(std::int64_t next) {
  if (!manifest_.inputs.empty()) manifest_.inputs.back().next = next;
}

void UnitFiles::DeferRename(const std::string& from, const std::string& to) {
  // A record written while the group runs serves only undo, which deletes
  // the private names anyway: carrying every rename so far in each of them
  // made a group of many duplicates rewrite them all again and again.
  if (open_ && !closing_) {
    finishesToCome_.push_back({from, to, RenameKind::Rename});
  } else {
    manifest_.finishes.push_back({from, to, RenameKind::Rename});
  }
}

void UnitFiles::Defer(const std::string& line) { manifest_.deferred.push_back(line); }

void UnitFiles::ForceGroup() {
  // The manifest with the group's inputs and deferred steps, forced in the
  // one forcing of every file written and directory changed in the group:
  // only the done mark, after it, relies on the record.
  if (flush_) flush_();
  manifest_.finishes.insert(manifest_.finishes.end(), std::make_move_iterator(finishesToCome_.begin()),
                            std::make_move_iterator(finishesToCome_.end()));
  finishesToCome_.clear();
  Save(false);
  RequireIo(ForceWrittenFiles());
}

void UnitFiles::MarkGroupDone() {
  if (signatures_ != nullptr) {
    signatures_->held = false;
    CommitKeyedFileAsMark(*signatures_);
    CheckKeyedFileError(*signatures_->engine);
  } else {
    manifest_.done = true;
    Save();
  }
  // A mark that failed to reach the disk finishes nothing on the way out:
  // the next run finds whether it is there.
  closing_ = true;
}

std::vector<std::string> UnitFiles::EndGroup(const std::function<void()>& afterMark) {
  ForceGroup();
  MarkGroupDone();
  if (afterMark) afterMark();
  Finish(manifest_);
  std::vector<std::string> deferred = std::move(manifest_.deferred);
  StartIdle(CarriedResumes(manifest_));
  // Only now may the group's pages reach the signature file itself.
  if (signatures_ != nullptr) CheckpointKeyedFile(*signatures_);
  signatures_ = nullptr;
  return deferred;
}

void UnitFiles::AbandonGroup() {
  if (open_ && closing_) {
    // Past the done mark: finished here, before closing the signature file
    // may checkpoint the journal that holds the mark.
    Finish(manifest_);
    StartIdle(CarriedResumes(manifest_));
  } else if (open_ && signatures_ != nullptr) {
    // Closing must not commit what the group changed in the signature
    // file: the next run undoes the group.
    signatures_->held = false;
    signatures_->failed = true;
  }
  open_ = false;
  closing_ = false;
  signatures_ = nullptr;
  // The run ends: what waits for forcing is forced by name, if at all.
  LetGoOfKept(true);
  slots_.Close(base_);
}

std::vector<UnitInput> UnitFiles::CarriedResumes(const UnitManifest& m) {
  std::vector<UnitInput> resumes = m.resumes;
  for (const UnitInput& input : m.inputs) {
    const std::string key = UnitPathKey(input.path);
    std::erase_if(resumes, [&](const UnitInput& r) { return UnitPathKey(r.path) == key; });
    if (input.next > 0) resumes.push_back(input);
  }
  // An input gone or replaced since will never go on.
  std::erase_if(resumes, [&](const UnitInput& r) {
    DirEntry entry;
    return !Exists(r.path, &entry) || !SameInput(r, entry);
  });
  return resumes;
}

void UnitFiles::StartIdle(std::vector<UnitInput> resumes) {
  UnitManifest idle;
  idle.sequence = manifest_.sequence;
  idle.group = manifest_.group;
  idle.resumes = std::move(resumes);
  manifest_ = std::move(idle);
  Save();
  open_ = false;
  closing_ = false;
  appends_.clear();
  created_.clear();
  vacated_.clear();
}

// --- recovery ----------------------------------------------------------

UnitFiles::RecoveryReport UnitFiles::Recover(const std::string& signatureFile,
                                             const std::function<void()>& afterMark) {
  RecoveryReport report;
  UnitManifest found;
  if (!ReadManifest(base_, directory_, found, slot_)) return report;
  manifest_.sequence = found.sequence;
  manifest_.group = found.group;
  manifest_.resumes = found.resumes;
  if (!found.open) return report;
  report.inputs = found.inputs;
  if (!found.inputs.empty()) report.input = found.inputs.back();
  std::uint32_t last = 0;
  const bool done = found.done || (found.journalMark && LastJournalCommit(base_, signatureFile, found.markSalt, last) &&
                                   last > found.markSequence);
  if (done) {
    if (afterMark) afterMark();
    Finish(found);
    report.deferred = found.deferred;
    report.result = Recovery::RolledForward;
  } else {
    std::string why;
    if (!Prove(found, why)) {
      report.result = Recovery::Refused;
      report.input.path = report.input.path.empty() ? why : report.input.path;
      return report;
    }
    Undo(found);
    report.result = Recovery::Undone;
  }
  // Undone, the group's inputs go on where the group before left them.
  UnitManifest before;
  before.resumes = found.resumes;
  StartIdle(CarriedResumes(done ? found : before));
  return report;
}

bool UnitFiles::Prove(const UnitManifest& m, std::string& why) {
  std::vector<std::uint8_t> bytes;
  for (const UnitCheck& check : m.checks) {
    if (!ReadWhole(base_, check.path, bytes) || bytes != check.bytes) {
      why = check.path;
      return false;
    }
  }
  for (const UnitAppend& a : m.appends) {
    DirEntry entry;
    if (Exists(a.path, &entry) && entry.size > a.bound) {
      why = a.path;
      return false;
    }
  }
  return true;
}

void UnitFiles::Undo(const UnitManifest& m) {
  // What undo cuts and puts back goes past the bookkeeping.
  forced_.clear();
  for (auto r = m.renames.rbegin(); r != m.renames.rend(); ++r) {
    switch (r->kind) {
      case RenameKind::Rename: {
        // A replaced name was kept under a backup first. With the backup
        // absent, the name still holds its old file: the replace never
        // reached the disk (names change in order), or this undo already
        // put the old file back before it was stopped.
        auto backup = std::find_if(std::next(r), m.renames.rend(), [&](const UnitRename& o) {
          return o.kind == RenameKind::Backup && UnitPathKey(o.from) == UnitPathKey(r->to);
        });
        if (backup != m.renames.rend() && !Exists(backup->to)) break;
        if (Exists(r->to) && !Exists(r->from)) RequireIo(base_.RenameFile(r->to, r->from));
        break;
      }
      case RenameKind::Link:
        if (r->from == r->to) {
          // A vacated name made again: its file goes only while the older
          // step that gives the name back is still to be undone, so that a
          // stop inside undo never deletes what that step restored.
          auto vacating = std::find_if(std::next(r), m.renames.rend(), [&](const UnitRename& o) {
            return o.kind != RenameKind::Link && UnitPathKey(o.from) == UnitPathKey(r->to);
          });
          if (vacating != m.renames.rend() && !Exists(vacating->to)) break;
        }
        if (Exists(r->to)) RequireIo(base_.DeleteFile(r->to));
        break;
      case RenameKind::Backup:
        if (Exists(r->to)) RequireIo(base_.ReplaceFile(r->to, r->from));
        break;
    }
  }
  for (auto i = m.images.rbegin(); i != m.images.rend(); ++i) {
    FileHandle handle = kNoFile;
    if (!base_.OpenFile(i->path, OpenMode::ReadWrite, handle).ok()) continue;
    std::vector<std::uint8_t> now = ReadRange(base_, handle, i->offset, i->after.size());
    // Only what still holds our after-image is ours to restore.
    if (now == i->after) {
      RequireIo(base_.WriteAt(handle, i->offset, i->before));
    }
    RequireIo(base_.CloseFile(handle));
  }
  for (const UnitAppend& a : m.appends) {
    DirEntry entry;
    if (!Exists(a.path, &entry) || entry.size <= a.before) continue;
    FileHandle handle = kNoFile;
    RequireIo(base_.OpenFile(a.path, OpenMode::ReadWrite, handle));
    IoResult cut = base_.Seek(handle, a.before);
    if (cut.ok()) cut = base_.Truncate(handle);
    base_.CloseFile(handle);
    RequireIo(cut);
  }
  for (auto c = m.creates.rbegin(); c != m.creates.rend(); ++c) {
    if (Exists(*c)) RequireIo(base_.DeleteFile(*c));
  }
  for (const UnitPrivateDirectory& d : m.privateDirectories) {
    std::set<std::string> listed;
    for (const std::string& name : d.names) listed.insert(UnitPathKey(name));
    const WatchedKey* numbered = d.numberedFrom >= 0 ? WatchedParent(UnitPathKey(d.path)) : nullptr;
    if (d.numberedFrom >= 0 && (numbered == nullptr || !numbered->number)) continue;  // not ours this run
    std::vector<DirEntry> found;
    IoResult r = base_.FindFiles(d.path + "*.*", found);
    if (r.error == DosError::PathNotFound) continue;
    RequireIo(r);
    for (const DirEntry& e : found) {
      if (!e.isRegular) continue;
      if (numbered != nullptr ? numbered->number(e.name) < d.numberedFrom : listed.count(UnitPathKey(e.name)) != 0) continue;
      // Another name there is not ours to delete: the group recorded
      // whatever it made of that kind.
      if (InPrivateDirectory(UnitPathKey(d.path + e.name))) RequireIo(base_.DeleteFile(d.path + e.name));
    }
  }
  RequireIo(base_.ForceWrittenFiles());
  // Only once the names that left them are durable.
  RemoveEmptyDirectories(m);
}

void UnitFiles::Finish(const UnitManifest& m) {
  // Only names change here: the data was forced before the mark. The
  // rename itself tells whether it was made before (a stop in here) and
  // whether another program took the name.
  std::set<std::string> taken;  // directories where it did
  for (const UnitRename& f : m.finishes) {
    // Nearly always no directory is taken: its key is made only then.
    if (!taken.empty() && taken.count(UnitPathKey(DirectoryPart(f.to))) != 0) {
      if (Exists(f.from)) takenName_(f.from, f.to);
      continue;
    }
    IoResult renamed = base_.RenameFile(f.from, f.to);
    if (renamed.ok()) {
      NoteNameChange(f.from);
      NoteNameChange(f.to);
      CarryForced(UnitPathKey(f.from), UnitPathKey(f.to));
      continue;
    }
    if (!Exists(f.from)) continue;
    if (!Exists(f.to)) RequireIo(renamed);
    if (takenName_) {
      taken.insert(UnitPathKey(DirectoryPart(f.to)));
      takenName_(f.from, f.to);
    }
  }
  if (handOut_) {
    for (const std::string& line : m.deferred) handOut_(line);
  }
  for (const UnitInput& input : m.inputs) {
    DirEntry entry;
    // Another file that took the name since is new input, not ours.
    if (input.next < 0 && Exists(input.path, &entry) && SameInput(input, entry)) {
      RequireIo(base_.DeleteFile(input.path));
      NoteNameChange(input.path);
    }
  }
  for (const UnitRename& r : m.renames) {
    if (r.kind == RenameKind::Backup && Exists(r.to)) {
      RequireIo(base_.DeleteFile(r.to));
      NoteNameChange(r.to);
    }
  }
  RequireIo(ForceWrittenFiles());
  // Only once the names that left them are durable.
  RemoveEmptyDirectories(m);
}

// --- the recording file system -------------------------------------------

void UnitFiles::KeepBackup(const std::string& path, bool byRename) {
  const std::string backup =
      directory_ + kBackupPrefix + std::to_string(manifest_.group) + "." + std::to_string(++backups_);
  manifest_.renames.push_back({path, backup, RenameKind::Backup});
  Save();
  RequireIo(byRename ? base_.RenameFile(path, backup) : base_.LinkFile(path, backup));
  NoteNameChange(backup);
  if (byRename) NoteNameChange(path);
}

bool UnitFiles::NoteGrowth(Tracked& file, std::int64_t end, std::int64_t sizeBefore) {
  auto it = appends_.find(file.key);
  if (it == appends_.end()) {
    appends_[file.key] = manifest_.appends.size();
    manifest_.appends.push_back({file.path, sizeBefore, std::max(end, sizeBefore) + kBoundSlack});
    return true;
  }
  UnitAppend& a = manifest_.appends[it->second];
  if (end <= a.bound) return false;
  a.bound = end + kBoundSlack;
  return true;
}

void UnitFiles::NoteRewrite(FileHandle handle, Tracked& file, std::int64_t offset,
                            std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> before = ReadRange(base_, handle, offset, bytes.size());
  // A new image each time, never an update: undo restores them newest
  // first, and a write cut short leaves the newest one's before-image.
  std::vector<std::uint8_t> after(bytes.begin(), bytes.end());
  manifest_.images.push_back({file.path, offset, std::move(before), std::move(after)});
}

IoResult UnitFiles::OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) {
  IoResult r = base_.OpenFile(path, mode, handle);
  if (r.ok()) Open(path, handle, false, mode != OpenMode::Read);
  return r;
}

bool UnitFiles::NoteRecreate(const std::string& path, const std::string& key) {
  if (!open_ || closing_ || Excluded(key) || created_.count(key) != 0 || vacated_.count(key) == 0) return false;
  // The name was renamed away or deleted in this group: undo, going newest
  // first, removes the new file before it gives the name its old file back.
  // A create in the list would be undone after that and take the old file.
  manifest_.renames.push_back({path, path, RenameKind::Link});
  Save();
  created_.insert(key);
  return true;
}

IoResult UnitFiles::CreateFile(const std::string& path, FileHandle& handle) {
  const std::string key = UnitPathKey(path);
  bool recorded = false;
  if (NoteRecreate(path, key)) {
    IoResult r = base_.CreateFile(path, handle);
    if (r.ok()) {
      Open(path, handle, true, true);
      NoteNameChange(path);
    }
    return r;
  }
  if (open_ && !closing_ && !Excluded(key) && created_.count(key) == 0) {
    if (InPrivateDirectory(key)) {
      // A name listed at the group's start keeps its old bytes aside.
      if (ListedAtStart(key) && Exists(path)) KeepBackup(path, true);
    } else {
      if (Exists(path)) KeepBackup(path, true);
      manifest_.creates.push_back(path);
      Save();
      recorded = true;
    }
    created_.insert(key);
  }
  IoResult r = base_.CreateFile(path, handle);
  if (r.ok()) {
    Open(path, handle, true, true);
    NoteNameChange(path);
  } else if (recorded) {
    manifest_.creates.pop_back();
    created_.erase(key);
    Save();
  }
  return r;
}

IoResult UnitFiles::CreateNewFile(const std::string& path, FileHandle& handle) {
  const std::string key = UnitPathKey(path);
  if (open_ && !closing_ && !Excluded(key) && created_.count(key) == 0 && vacated_.count(key) != 0 && !Exists(path)) {
    NoteRecreate(path, key);
    IoResult r = base_.CreateNewFile(path, handle);
    if (r.ok()) {
      Open(path, handle, true, true);
      NoteNameChange(path);
    }
    return r;
  }
  bool recorded = false;
  bool fresh = false;
  if (open_ && !closing_ && !Excluded(key) && created_.count(key) == 0) {
    fresh = true;
    if (!InPrivateDirectory(key)) {
      manifest_.creates.push_back(path);
      Save();
      recorded = true;
    }
  }
  IoResult r = base_.CreateNewFile(path, handle);
  if (r.ok()) {
    if (fresh) created_.insert(key);
    Open(path, handle, true, true);
    NoteNameChange(path);
  } else if (recorded) {
    // Someone else's file of that name: undo must never delete it.
    manifest_.creates.pop_back();
    Save();
  }
  return r;
}

IoResult UnitFiles::CloseFile(FileHandle handle) {
  if (auto it = handles_.find(handle); it != handles_.end()) {
    const Tracked file = std::move(it->second);
    if (auto count = handlesPerKey_.find(file.key); count != handlesPerKey_.end() && --count->second <= 0) {
      handlesPerKey_.erase(count);
    }
    handles_.erase(it);
    // Written implies one to force: the never-forced files are not marked.
    // Kept only inside a group, whose end forces them; outside one the
    // next round, whenever it comes, opens them again.
    if (file.written && open_ && !closing_) {
      KeepForForcing(file.key, file.path, handle, std::max(file.size, file.position));
      return kept_.size() > kMostKeptForForcing ? ForceKept() : IoOk();
    }
    if (file.written) NoteClosedWritten(file.path);
  }
  return base_.CloseFile(handle);
}

IoResult UnitFiles::ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) {
  IoResult r = base_.ReadBytes(handle, buffer, got);
  if (auto it = handles_.find(handle); it != handles_.end() && r.ok()) it->second.position += got;
  return r;
}

void UnitFiles::NoteWrite(FileHandle handle, Tracked& file, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (!Tracking(file) || created_.count(file.key) != 0) return;
  const auto count = static_cast<std::int64_t>(bytes.size());
  const std::int64_t sizeBefore = SizeOf(handle, file);
  const std::int64_t end = offset + count;
  auto entry = appends_.find(file.key);
  const std::int64_t limit = entry == appends_.end() ? sizeBefore : manifest_.appends[entry->second].before;
  bool changed = false;
  if (offset < limit) {
    NoteRewrite(handle, file, offset, bytes.first(static_cast<std::size_t>(std::min(count, limit - offset))));
    changed = true;
  }
  if (end > sizeBefore) changed = NoteGrowth(file, end, sizeBefore) || changed;
  if (changed) Save();
}

void UnitFiles::NoteWritten(FileHandle handle, Tracked& file, std::int64_t end) {
  if (!Unforced(file.key)) file.written = true;
  if (file.size >= 0) file.size = std::max(file.size, end);
  // Another handle of the same file no longer knows its size.
  if (auto n = handlesPerKey_.find(file.key); n == handlesPerKey_.end() || n->second < 2) return;
  for (auto& [other, tracked] : handles_) {
    if (other != handle && tracked.key == file.key) tracked.size = -1;
  }
}

IoResult UnitFiles::WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return base_.WriteBytes(handle, bytes);
  Tracked& file = it->second;
  NoteWrite(handle, file, file.position, bytes);
  IoResult r = base_.WriteBytes(handle, bytes);
  if (r.ok()) {
    file.position += static_cast<std::int64_t>(bytes.size());
    NoteWritten(handle, file, file.position);
  }
  return r;
}

IoResult UnitFiles::WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return base_.WriteAt(handle, offset, bytes);
  Tracked& file = it->second;
  NoteWrite(handle, file, offset, bytes);
  IoResult r = base_.WriteAt(handle, offset, bytes);
  if (r.ok()) NoteWritten(handle, file, offset + static_cast<std::int64_t>(bytes.size()));
  return r;
}

IoResult UnitFiles::Seek(FileHandle handle, std::int64_t offset) {
  IoResult r = base_.Seek(handle, offset);
  if (auto it = handles_.find(handle); it != handles_.end() && r.ok()) it->second.position = offset;
  return r;
}

IoResult UnitFiles::SeekToEnd(FileHandle handle) {
  IoResult r = base_.SeekToEnd(handle);
  if (auto it = handles_.find(handle); it != handles_.end() && r.ok()) {
    // Another program may have grown the file since we last looked.
    it->second.size = -1;
    it->second.position = SizeOf(handle, it->second);
  }
  return r;
}

IoResult UnitFiles::FileSize(FileHandle handle, std::int64_t& size) {
  auto it = handles_.find(handle);
  IoResult r = base_.FileSize(handle, size);
  if (it != handles_.end() && r.ok()) it->second.size = size;
  return r;
}

IoResult UnitFiles::Truncate(FileHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return base_.Truncate(handle);
  Tracked& file = it->second;
  if (Tracking(file) && created_.count(file.key) == 0) {
    const std::int64_t sizeBefore = SizeOf(handle, file);
    NoteGrowth(file, file.position, sizeBefore);
    const std::int64_t before = manifest_.appends[appends_[file.key]].before;
    if (file.position < std::min(before, sizeBefore)) {
      const auto cut = static_cast<std::size_t>(std::min(before, sizeBefore) - file.position);
      std::vector<std::uint8_t> lost = ReadRange(base_, handle, file.position, cut);
      manifest_.images.push_back({file.path, file.position, std::move(lost), {}});
    }
    Save();
  }
  IoResult r = base_.Truncate(handle);
  if (r.ok()) {
    file.size = file.position;
    if (!Unforced(file.key)) file.written = true;
  }
  return r;
}

IoResult UnitFiles::RenameFile(const std::string& from, const std::string& to) {
  const std::string fromKey = UnitPathKey(from);
  const std::string toKey = UnitPathKey(to);
  if (open_ && !closing_ && created_.count(fromKey) != 0 && InPrivateDirectory(fromKey) && InPrivateDirectory(toKey) &&
      !ListedAtStart(toKey) && vacated_.count(toKey) == 0) {
    // Made in the group and moved between private directories: undo
    // deletes it under either name, as neither is listed.
    IoResult r = base_.RenameFile(from, to);
    if (r.ok()) {
      NoteRenamed(from, to);
      created_.erase(fromKey);
      created_.insert(toKey);
    }
    return r;
  }
  const bool record = open_ && !closing_ && !(Excluded(fromKey) && Excluded(toKey));
  // A file of the group's start moved between private directories is a
  // packet handed over, whose name is soon made again: that step goes into
  // the same record, so the hand-over costs one forced write, not two. Undo
  // deletes the new file only while the moved one is still to be given its
  // name back, so the step is harmless if the name is never made again.
  const bool remade = record && InPrivateDirectory(fromKey) && InPrivateDirectory(toKey) &&
                      appends_.count(fromKey) != 0 && created_.count(fromKey) == 0 && fromKey != toKey;
  if (record) {
    manifest_.renames.push_back({from, to, RenameKind::Rename});
    if (remade) manifest_.renames.push_back({from, from, RenameKind::Link});
    Save();
  }
  IoResult r = base_.RenameFile(from, to);
  if (r.ok()) NoteRenamed(from, to);
  if (!record) return r;
  if (r.ok()) {
    if (created_.erase(fromKey) != 0) created_.insert(toKey);
    vacated_.insert(fromKey);
    // Made again from now on, without a record of its own.
    if (remade) created_.insert(fromKey);
  } else {
    if (remade) manifest_.renames.pop_back();
    manifest_.renames.pop_back();
    Save();
  }
  return r;
}

IoResult UnitFiles::ReplaceFile(const std::string& from, const std::string& to) {
  const bool record = open_ && !closing_ && !(Excluded(UnitPathKey(from)) && Excluded(UnitPathKey(to)));
  if (record) {
    if (created_.count(UnitPathKey(to)) == 0 && Exists(to)) KeepBackup(to, false);
    manifest_.renames.push_back({from, to, RenameKind::Rename});
    Save();
  }
  IoResult r = base_.ReplaceFile(from, to);
  if (r.ok()) NoteRenamed(from, to);
  if (record && r.ok() && created_.erase(UnitPathKey(from)) != 0) created_.insert(UnitPathKey(to));
  return r;
}

IoResult UnitFiles::LinkFile(const std::string& existing, const std::string& newName) {
  const bool record = open_ && !closing_ && !Excluded(UnitPathKey(newName));
  if (record) {
    manifest_.renames.push_back({existing, newName, RenameKind::Link});
    Save();
  }
  IoResult r = base_.LinkFile(existing, newName);
  if (r.ok()) {
    NoteNameChange(newName);
    NoteClosedWritten(newName);
  }
  if (record && !r.ok()) {
    // Someone else's file of that name: undo must never delete it.
    manifest_.renames.pop_back();
    Save();
  }
  return r;
}

IoResult UnitFiles::DeleteFile(const std::string& path) {
  const std::string key = UnitPathKey(path);
  if (open_ && !closing_ && !Excluded(key) && created_.count(key) == 0 &&
      !(InPrivateDirectory(key) && !ListedAtStart(key)) && Exists(path)) {
    KeepBackup(path, false);
  }
  IoResult r = base_.DeleteFile(path);
  if (r.ok()) {
    NoteNameChange(path);
    writtenClosed_.erase(key);
    forced_.erase(key);
    // Gone: nothing of it is left to force.
    if (auto kept = kept_.find(key); kept != kept_.end()) {
      CloseKept(kept->second.handle);
      kept_.erase(kept);
    }
    if (open_ && !closing_ && created_.erase(key) == 0) vacated_.insert(key);
  }
  return r;
}

// --- the forcing round -------------------------------------------------

void UnitFiles::NoteClosedWritten(const std::string& path) {
  const std::string key = UnitPathKey(path);
  if (!Unforced(key) && kept_.count(key) == 0) writtenClosed_[key] = path;
}

void UnitFiles::NoteNameChange(const std::string& path) {
  if (!unforced_.empty()) {
    KeyInto(scratchKey_, path);
    if (Unforced(scratchKey_)) return;
  }
  // Called for every name made, renamed or deleted: nothing is allocated
  // for a directory already noted.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view directory = slash == std::string::npos ? std::string_view()
                                     : slash == 0                ? std::string_view("/")
                                                                 : std::string_view(path).substr(0, slash);
  KeyInto(scratchKey_, directory);
  if (changedDirectories_.count(scratchKey_) == 0) changedDirectories_.emplace(scratchKey_, std::string(directory));
}

void UnitFiles::NoteRenamed(const std::string& from, const std::string& to) {
  NoteNameChange(from);
  NoteNameChange(to);
  const std::string fromKey = UnitPathKey(from);
  const std::string toKey = UnitPathKey(to);
  writtenClosed_.erase(fromKey);
  // A kept file under the new name was replaced: nothing reaches it by that
  // name any more. One kept under the old name goes with its file.
  if (auto replaced = kept_.find(toKey); replaced != kept_.end() && toKey != fromKey) {
    CloseKept(replaced->second.handle);
    kept_.erase(replaced);
  }
  if (auto moved = kept_.find(fromKey); moved != kept_.end()) {
    Kept kept{to, moved->second.handle, moved->second.since};
    kept_.erase(moved);
    kept_[toKey] = std::move(kept);
    return;
  }
  // Forced under its old name, and nobody wrote it since: only its
  // directories are left to force (a handed-over packet placed in the
  // outbound).
  if (CarryForced(fromKey, toKey)) return;
  // Under its new name it counts as written: another program (the
  // archiver) may have made it.
  NoteClosedWritten(to);
}

bool UnitFiles::CarryForced(const std::string& fromKey, const std::string& toKey) {
  if (fromKey == toKey) return forced_.count(fromKey) != 0;
  forced_.erase(toKey);
  if (forced_.erase(fromKey) == 0) return false;
  forced_.insert(toKey);
  return true;
}

void UnitFiles::NoteForced(const std::string& key) {
  // Only a file nobody holds open stays as forced.
  if (handlesPerKey_.count(key) != 0) return;
  // A bound on what is remembered; forgetting costs a forcing at most.
  if (forced_.size() >= kMostRememberedForced) forced_.clear();
  forced_.insert(key);
}

void UnitFiles::OtherProgramWrites() { forced_.clear(); }

void UnitFiles::KeepForForcing(const std::string& key, const std::string& path, FileHandle handle,
                               std::int64_t bytes) {
  writtenClosed_.erase(key);
  // Closed, it is not written again in the group: the disk may take it
  // while the group goes on, and the round waits for it with the rest.
  // Started a batch at a time: forcings that wait together share the
  // journal's commits, and each small file forced alone costs one.
  unstarted_.push_back(handle);
  unstartedBytes_ += bytes;
  if (unstartedBytes_ >= kEarlyForcingBytes || unstarted_.size() >= earlyBatch_) StartKeptForcings();
  auto it = kept_.find(key);
  if (it == kept_.end()) {
    kept_.emplace(key, Kept{path, handle, ++keeps_});
    return;
  }
  // Forcing one handle forces the file; the newer one is sure to reach the
  // file the name holds now.
  CloseKept(it->second.handle);
  it->second = Kept{path, handle, ++keeps_};
}

void UnitFiles::StartKeptForcings() {
  if (!unstarted_.empty()) base_.StartForcing(unstarted_);
  unstarted_.clear();
  unstartedBytes_ = 0;
}

void UnitFiles::CloseKept(FileHandle handle) {
  std::erase(unstarted_, handle);
  base_.CloseFile(handle);
}

IoResult UnitFiles::ForceKept() {
  std::vector<std::pair<std::uint64_t, std::string>> order;
  order.reserve(kept_.size());
  for (const auto& [key, kept] : kept_) order.emplace_back(kept.since, key);
  std::sort(order.begin(), order.end());
  order.resize(order.size() / 2 + 1);
  std::vector<FileHandle> files;
  files.reserve(order.size());
  for (const auto& [since, key] : order) {
    files.push_back(kept_[key].handle);
    kept_.erase(key);
  }
  IoResult result = base_.ForceTogether(files, {});
  for (FileHandle handle : files) CloseKept(handle);
  if (result.ok()) {
    for (const auto& [since, key] : order) NoteForced(key);
  }
  return result;
}

void UnitFiles::LetGoOfKept(bool remember) {
  std::unordered_map<std::string, Kept> kept = std::move(kept_);
  kept_.clear();
  for (const auto& [key, file] : kept) {
    if (remember) writtenClosed_[key] = file.path;
    CloseKept(file.handle);
  }
}

IoResult UnitFiles::ForceWrittenFiles() {
  IoResult result;
  auto keep = [&](const IoResult& r) {
    if (!r.ok() && result.ok()) result = r;
  };
  // Files written and closed (copies made for links, files put under a new
  // name) and the new names first, the files still open (the base's
  // records, which the scans rewrite to say what they copied) last: code
  // outside a group relies on that order. Inside an open group nothing
  // relies on one file before another until the done mark, which follows
  // the round, nor after the mark, which already holds the group: all go at
  // once.
  std::set<std::string> openWritten;
  std::vector<FileHandle> open;
  for (auto& [handle, file] : handles_) {
    if (!file.written) continue;
    openWritten.insert(file.key);
    open.push_back(handle);
  }
  std::vector<FileHandle> closed;
  std::vector<FileHandle> toClose;
  std::vector<std::string> closedKeys;  // forced through a handle of their own
  for (const auto& [key, kept] : kept_) {
    // A handle still open on the file forces it anyway.
    if (openWritten.count(key) == 0) {
      closed.push_back(kept.handle);
      closedKeys.push_back(key);
    }
    toClose.push_back(kept.handle);
  }
  kept_.clear();
  for (const auto& [key, path] : writtenClosed_) {
    if (openWritten.count(key) != 0) continue;
    FileHandle handle = kNoFile;
    IoResult opened = base_.OpenFile(path, OpenMode::Read, handle);
    // A file gone since has nothing left to force.
    if (!opened.ok()) {
      if (!Gone(opened)) keep(opened);
      continue;
    }
    closed.push_back(handle);
    closedKeys.push_back(key);
    toClose.push_back(handle);
  }
  writtenClosed_.clear();
  const FileHandle slot = slots_.PendingHandle();
  if (slot != kNoFile) closed.push_back(slot);
  std::vector<std::string> directories;
  directories.reserve(changedDirectories_.size());
  for (const auto& [key, directory] : changedDirectories_) directories.push_back(directory);
  changedDirectories_.clear();
  const bool together = open_;
  if (together) closed.insert(closed.end(), open.begin(), open.end());
  const IoResult first = base_.ForceTogether(closed, directories);
  keep(first);
  if (first.ok()) slots_.Forced();
  if (!together && !open.empty()) keep(base_.ForceTogether(open, {}));
  unstarted_.clear();
  unstartedBytes_ = 0;
  for (FileHandle handle : toClose) base_.CloseFile(handle);
  for (auto& [handle, file] : handles_) file.written = false;
  if (first.ok()) {
    for (const std::string& key : closedKeys) NoteForced(key);
  }
  return result;
}
