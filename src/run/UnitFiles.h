#ifndef VARNO_RUN_UNITFILES_H_
#define VARNO_RUN_UNITFILES_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "keyedfile/KeyedFile.h"
#include "platform/FileSystem.h"
#include "run/UnitManifest.h"

// Kept files (closed in a group, forced with it) whose forcing begins
// together in the background, by count or bytes.
inline constexpr std::size_t kEarlyForcingFiles = 16;
inline constexpr std::int64_t kEarlyForcingBytes = std::int64_t{1} << 20;

// Units of work made durable in groups (UNITS.md beside this file).
//
// UnitFiles is the file system every phase writes through. While a group is
// open it records, before each effect, what undoing the effect needs: a
// file's length before its first growth, files created outside the private
// directories, renames, links, replaced and deleted files (kept under a
// backup name), before- and after-images of rewritten ranges. Sizes and
// positions are tracked per handle, so that a write costs no extra system
// call; the manifest is written (and forced) only when something new joins
// the group. Files with a durability of their own (the log, the crash
// record, the signature file and its journal) are excluded.
//
// A group ends in one forcing round and a done mark (EndGroup). Recover()
// runs before anything else of a run: it rolls a group whose done mark is on
// disk forward and undoes one whose mark is not, proving first that nobody
// else wrote the files since. I/O errors end the run.
class UnitFiles : public ForwardingFileSystem {
 public:
  explicit UnitFiles(FileSystem& base) : ForwardingFileSystem(base) {}
  ~UnitFiles() override;
  UnitFiles(const UnitFiles&) = delete;
  UnitFiles& operator=(const UnitFiles&) = delete;

  // QuarnPath, with its slash: where the manifest and backups live. Their
  // names are excluded from tracking.
  void SetDirectory(const std::string& directory);
  void Exclude(const std::string& path);
  // Files the units of every group may grow: their lengths are taken at the
  // group's start, so no manifest write is needed at their first growth.
  void Watch(const std::string& path);
  // A directory only we write to (working packets, private *.MSG names):
  // its names are listed at the group's start; undo deletes there every
  // other name, so creating a file there needs no manifest write, nor does
  // renaming a file made in the group between two such directories.
  // With `removeWhenEmpty` the directory goes once a group's end or undo
  // leaves it empty (a name a mailer's directory should not keep). With
  // `ours`, only the names it accepts count as private there; any other
  // is recorded and undone like a file outside.
  using NameFilter = std::function<bool(const std::string& name)>;
  void WatchDirectory(const std::string& directory, bool removeWhenEmpty = false, NameFilter ours = {});
  // A private directory whose names carry numbers that only grow (the queue
  // of handed-over packets, which fills through a run): the group's start
  // records the number above the highest there instead of every name, so
  // the manifest stays small however many wait there. `number` gives a
  // name's number, or -1 for a name that is not ours (recorded like a file
  // outside). Nothing grows a file there in place.
  using NameNumber = std::function<std::int64_t(const std::string& name)>;
  void WatchNumberedDirectory(const std::string& directory, NameNumber number);
  // A file whose bytes must not change under an open group (MSGINFO.BBS):
  // read at the group's start, compared before undo.
  void Guard(const std::string& path);
  // A file no forcing round touches (the log, the crash record): losing its
  // last lines to a power loss costs nothing that undo needs.
  void NeverForce(const std::string& path);
  // The file under `path` was forced under an earlier name and not written
  // since: its rename alone needs forcing (through its directory), not its
  // bytes again.
  void AlreadyForced(const std::string& path);

  // What Recover() found.
  enum class Recovery {
    Nothing,      // no group was open
    RolledForward,  // its done mark was on disk: its renames were made and inputs deleted
    Undone,       // its effects were removed
    Refused,      // the files changed since: nothing was touched
  };
  struct RecoveryReport {
    Recovery result = Recovery::Nothing;
    // The unit's input undo would have given back, for the refusal's line;
    // after a roll forward, where its last input goes on (next -1: used up).
    UnitInput input;
    std::vector<UnitInput> inputs;  // of every unit of the group
    std::vector<std::string> deferred;  // lines to hand out after a roll forward
  };
  // `signatureFile`: the keyed file whose journal may hold the done mark.
  // A group rolled forward runs `afterMark` again before its manifest goes
  // idle (a stop inside it rolls the group forward once more).
  RecoveryReport Recover(const std::string& signatureFile, const std::function<void()>& afterMark = {});

  // The group. BeginGroup records the watched and guarded files and
  // writes the open manifest; `signatures` (may be null) is the file whose
  // forced commit is the done mark.
  void BeginGroup(KeyedFile* signatures);
  bool GroupOpen() const { return open_; }
  // The open group's done mark is written.
  bool Marked() const { return open_ && closing_; }
  // The units of the group, each with its input.
  void BeginUnit(const UnitInput& input);
  // Where the open unit's input goes on (-1: used up); written with the
  // manifest at the group's end.
  void SetUnitNext(std::int64_t next);
  std::size_t UnitsInGroup() const { return manifest_.inputs.size(); }
  // The open unit; null outside a group.
  const UnitInput* CurrentUnit() const;
  // Where an earlier group left `input` (path and identity), to go on from
  // there; 0 when it is new or was used from its start.
  std::int64_t ResumeAt(const UnitInput& input) const;
  // The group's work so far; a group is full past 8 MiB of input or 5,000
  // messages, and its unit then ends at the next message boundary.
  void CountWork(std::int64_t inputBytes, int messages);
  bool GroupFull() const;
  // Done only after the done mark: a rename of a file written under a
  // private name, a line the caller hands out (an announcement).
  void DeferRename(const std::string& from, const std::string& to);
  // For a deferred rename whose target another program took meanwhile, and
  // for the deferred renames into that directory after it: gives the file
  // a name of its own (a message file the number above the directory's
  // highest). Unset, such a file stays under its private name.
  void OnTakenName(std::function<void(const std::string& from, const std::string& to)> rename) {
    takenName_ = std::move(rename);
  }
  void Defer(const std::string& line);
  // The open group's deferred lines so far.
  const std::vector<std::string>& Deferred() const { return manifest_.deferred; }
  // Takes each deferred line after the done mark, before the manifest goes
  // idle (at a group's end, in a roll forward, in a run that ends past the
  // mark); what it writes is forced with the group's last round. A stop
  // before the idle record hands the lines out again, so it must ignore a
  // line it already acted on.
  void SetHandOut(std::function<void(const std::string&)> handOut) { handOut_ = std::move(handOut); }
  // The forcing round, the done mark, `afterMark` (MSGINFO), then the
  // deferred renames, the deferred lines, the deletion of used-up inputs,
  // and the idle manifest. Returns the deferred lines.
  std::vector<std::string> EndGroup(const std::function<void()>& afterMark);
  // For a run that ends inside a group, before the signature file is
  // closed: a group past its done mark is finished; any other is left for
  // the next run to undo, and the signature file is kept from committing it.
  void AbandonGroup();

  // Runs first in each group's forcing round: whoever holds the group's
  // writes in memory writes them out.
  void FlushBeforeForcing(std::function<void()> flush) { flush_ = std::move(flush); }

  // Another program may write files from now on (an archiver runs): a
  // file forced before is forced again once it takes a new name.
  void OtherProgramWrites();

  // How many kept files start their forcing together (at the latest when
  // the next unit begins); tests take 1, so that every one starts early.
  void SetEarlyForcingBatch(std::size_t files) { earlyBatch_ = files; }

  // The steps of EndGroup, for tests that stop between them.
  void ForceGroup();
  void MarkGroupDone();

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override;
  IoResult CreateFile(const std::string& path, FileHandle& handle) override;
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override;
  IoResult CloseFile(FileHandle handle) override;
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  IoResult Seek(FileHandle handle, std::int64_t offset) override;
  IoResult SeekToEnd(FileHandle handle) override;
  IoResult FileSize(FileHandle handle, std::int64_t& size) override;
  IoResult Truncate(FileHandle handle) override;
  IoResult RenameFile(const std::string& from, const std::string& to) override;
  IoResult ReplaceFile(const std::string& from, const std::string& to) override;
  IoResult LinkFile(const std::string& existing, const std::string& newName) override;
  IoResult DeleteFile(const std::string& path) override;
  // One forcing round of what was written through here: fdatasync of each
  // file written since the last round (open or closed), fsync of each
  // directory in which a name was created, renamed or removed; nothing for
  // the files that are never forced. The forcings overlap: while a group is
  // open all at once, outside one the files still open only after the rest.
  IoResult ForceWrittenFiles() override;

 private:
  struct Tracked {
    std::string path;
    std::string key;
    std::int64_t position = 0;
    std::int64_t size = -1;  // -1: not asked yet
    bool excluded = false;
    bool written = false;  // since the last forcing round
  };

  bool Tracking(const Tracked& file) const { return open_ && !closing_ && !file.excluded; }
  bool Excluded(const std::string& key) const;
  bool InPrivateDirectory(const std::string& key) const;
  std::int64_t SizeOf(FileHandle handle, Tracked& file);
  // Records the file's length before its first growth; true if the
  // manifest changed.
  bool NoteGrowth(Tracked& file, std::int64_t end, std::int64_t sizeBefore);
  void NoteRewrite(FileHandle handle, Tracked& file, std::int64_t offset, std::span<const std::uint8_t> bytes);
  // Before a write at `offset`: records what undoing it needs. After it:
  // the sizes the handles know.
  void NoteWrite(FileHandle handle, Tracked& file, std::int64_t offset, std::span<const std::uint8_t> bytes);
  void NoteWritten(FileHandle handle, Tracked& file, std::int64_t end);
  // Keeps an existing file under a backup name before it is replaced or
  // deleted.
  void KeepBackup(const std::string& path, bool byRename);
  // Records the create of a name the group vacated; true if it did.
  bool NoteRecreate(const std::string& path, const std::string& key);
  // Writes the manifest, forced unless the forcing round that follows
  // takes it along.
  void Save(bool force = true);
  void Open(const std::string& path, FileHandle handle, bool created, bool forWriting);
  void StartIdle(std::vector<UnitInput> resumes);
  // The inputs left in part once `m` is done.
  std::vector<UnitInput> CarriedResumes(const UnitManifest& m);

  bool Prove(const UnitManifest& manifest, std::string& why);
  void Undo(const UnitManifest& manifest);
  void Finish(const UnitManifest& manifest);
  bool Exists(const std::string& path, DirEntry* entry = nullptr);
  // For the forcing round: a file written under `path` (closed), a name
  // changed in the directory of `path`.
  void NoteClosedWritten(const std::string& path);
  void NoteNameChange(const std::string& path);
  void NoteRenamed(const std::string& from, const std::string& to);
  // A closed file whose data the round forced; nobody wrote it since.
  void NoteForced(const std::string& key);
  // A rename of such a file keeps it forced; false if it was not.
  bool CarryForced(const std::string& fromKey, const std::string& toKey);
  bool Unforced(const std::string& key) const { return unforced_.count(key) != 0; }
  // A written file closed by its user stays open here until its forcing,
  // so that the round need not open it again.
  void KeepForForcing(const std::string& key, const std::string& path, FileHandle handle, std::int64_t bytes);
  void StartKeptForcings();
  void CloseKept(FileHandle handle);
  // Forces the older half of the kept files together and closes them.
  IoResult ForceKept();
  // Closes the kept files unforced; with `remember` a later round still
  // forces them by name.
  void LetGoOfKept(bool remember);

  std::string directory_;
  std::string directoryKey_;
  std::string scratchKey_;  // the key of a name change, built without allocating
  std::function<void(const std::string& from, const std::string& to)> takenName_;
  std::set<std::string> excluded_;
  std::vector<std::string> watched_;
  std::vector<std::string> watchedDirectories_;
  struct WatchedKey {
    std::string key;
    NameFilter ours;  // the names that are ours; none: every name
    NameNumber number;          // set for a numbered directory
    std::int64_t numberedFrom = 0;  // its first number made in the open group
  };
  const WatchedKey* WatchedParent(const std::string& key) const;
  // A private name that was there at the group's start.
  bool ListedAtStart(const std::string& key) const;
  std::vector<WatchedKey> watchedKeys_;  // of watchedDirectories_, in their order
  std::set<std::string> removedWhenEmpty_;  // keys
  void RemoveEmptyDirectories(const UnitManifest& manifest);
  std::vector<std::string> guarded_;
  std::set<std::string> unforced_;
  std::unordered_map<std::string, std::string> writtenClosed_;     // key -> path
  struct Kept {
    std::string path;
    FileHandle handle = kNoFile;
    std::uint64_t since = 0;  // order of keeping, oldest first to force
  };
  std::uint64_t keeps_ = 0;
  std::vector<FileHandle> unstarted_;  // kept, their forcing not begun
  std::int64_t unstartedBytes_ = 0;
  std::size_t earlyBatch_ = kEarlyForcingFiles;
  std::unordered_map<std::string, Kept> kept_;  // key -> the file closed by its user
  std::unordered_map<std::string, std::string> changedDirectories_;  // key -> directory
  std::unordered_set<std::string> forced_;  // keys of closed files forced, unwritten since

  std::unordered_map<FileHandle, Tracked> handles_;
  std::unordered_map<std::string, int> handlesPerKey_;
  std::function<void()> flush_;
  bool open_ = false;
  bool closing_ = false;
  KeyedFile* signatures_ = nullptr;
  UnitManifest manifest_;
  ManifestSlots slots_;
  int slot_ = 1;  // the next write goes to slot 0
  std::unordered_map<std::string, std::size_t> appends_;  // key -> manifest_.appends
  std::set<std::string> created_;                          // keys made in the group
  std::set<std::string> vacated_;                          // keys renamed away or deleted in the group
  int backups_ = 0;
  // The open group's deferred renames, joined to the manifest only by the
  // record that opens the forcing round.
  std::vector<UnitRename> finishesToCome_;
  std::int64_t groupBytes_ = 0;
  int groupMessages_ = 0;
  std::function<void(const std::string&)> handOut_;
};

// Written files kept open for the round at most; past it they are forced
// together at once.
inline constexpr std::size_t kMostKeptForForcing = 128;
// Forced files remembered, so that a rename need not force them again.
inline constexpr std::size_t kMostRememberedForced = 4096;

inline constexpr std::int64_t kGroupInputBytes = std::int64_t{8} << 20;
inline constexpr int kGroupMessages = 5000;

// Upper-case form of a path, for comparing names as DOS does.
std::string UnitPathKey(const std::string& path);

#endif  // VARNO_RUN_UNITFILES_H_
