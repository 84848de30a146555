#ifndef VARNO_RUN_UNITMANIFEST_H_
#define VARNO_RUN_UNITMANIFEST_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// What undoing the open group of units needs, kept in two slots beside the
// crash record (UNITS.md says why and in what order). Each write goes to the
// slot not holding the newest good record, so a torn write never replaces
// the last good one; a slot whose checksum fails counts as absent.

inline constexpr const char* kManifestSlotNames[2] = {"Varno.UN0", "Varno.UN1"};

// The input of one unit: what is deleted once its group is done, and only
// while it still is the file that was tossed.
struct UnitInput {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t start = 0;  // where the unit began in it
  std::int64_t next = 0;   // where the next unit starts (0: from its start); -1: the input is used up
};

// Whether `entry` is still the file `input` was taken from.
bool SameInput(const UnitInput& input, const DirEntry& entry);

// A file that existed when it was first grown in the group.
struct UnitAppend {
  std::string path;
  std::int64_t before = 0;  // its length then; undo cuts it back to this
  std::int64_t bound = 0;   // longer than this, another program wrote to it
};

// A name change, recorded before it is made.
enum class RenameKind : std::uint8_t {
  Rename,  // `from` took the name `to`: undo gives it its old name back
  Link,    // `to` is a second name of `from`: undo removes `to`
  Backup,  // `from` was replaced or deleted, its old file kept as `to`: undo puts it back
};
struct UnitRename {
  std::string from;
  std::string to;
  RenameKind kind = RenameKind::Rename;
};

// A range rewritten in place.
struct UnitImage {
  std::string path;
  std::int64_t offset = 0;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

// Bytes a file must still hold for undo to be allowed (MSGINFO.BBS).
struct UnitCheck {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// A directory whose entries belong to us alone: undo deletes there every
// name that `names` does not list. In a directory of numbered names
// (`numberedFrom` >= 0) no name is listed: undo deletes the names numbered
// `numberedFrom` or higher, made after the group's start.
struct UnitPrivateDirectory {
  std::string path;
  std::vector<std::string> names;
  std::int64_t numberedFrom = -1;
};

struct UnitManifest {
  std::uint64_t sequence = 0;  // of the record; the newer good slot wins
  std::uint64_t group = 0;
  bool open = false;  // a group is open: undo it unless its done mark is found
  bool done = false;  // the done mark of a group without a signature file
  // The done mark in the signature file's journal: a commit after
  // `markSequence` in the cycle of `markSalt`.
  bool journalMark = false;
  std::uint32_t markSalt = 0;
  std::uint32_t markSequence = 0;
  std::vector<UnitInput> inputs;
  std::vector<UnitAppend> appends;
  std::vector<std::string> creates;
  std::vector<UnitRename> renames;
  std::vector<UnitImage> images;
  std::vector<UnitCheck> checks;
  std::vector<UnitPrivateDirectory> privateDirectories;
  // Made only after the done mark: renames of files written under private
  // names, and opaque lines for the caller (announcements).
  std::vector<UnitRename> finishes;
  std::vector<std::string> deferred;
  // Inputs that earlier groups used in part, with where they go on; carried
  // from group to group until a unit uses the input up.
  std::vector<UnitInput> resumes;
};

std::vector<std::uint8_t> EncodeManifest(const UnitManifest& manifest);
// The same into `bytes`, whose room is kept for the next record.
void EncodeManifest(const UnitManifest& manifest, std::vector<std::uint8_t>& bytes);
// False when the bytes are torn, damaged or of another format.
bool DecodeManifest(std::span<const std::uint8_t> bytes, UnitManifest& manifest);

// The newest good record in `directory` (QuarnPath, with its slash); false
// when neither slot holds one. `slot` is the one it came from.
bool ReadManifest(FileSystem& files, const std::string& directory, UnitManifest& manifest, int& slot);

// The two slot files, kept open from their first write to the end of the
// run, so that a record costs one positioned write (and its forcing) rather
// than an open, a write, a truncation and a close. A slot never shrinks: a
// record shorter than the one before leaves that one's tail behind its
// checksum, where reading ignores it, and a slot grows in whole blocks, so
// that forcing a record rarely has to force the slot's size too.
class ManifestSlots {
 public:
  ManifestSlots() = default;
  ManifestSlots(const ManifestSlots&) = delete;
  ManifestSlots& operator=(const ManifestSlots&) = delete;

  // Writes `manifest` into slot 1 - `slot` of `directory` (QuarnPath, with
  // its slash) and sets `slot` to it. With `force` the record is forced (and
  // the slot's directory when the slot is new); without, the caller forces
  // PendingHandle() before anything relies on the record. I/O errors end the
  // run. `files` must be the same file system at every call.
  void Write(FileSystem& files, const std::string& directory, const UnitManifest& manifest, int& slot, bool force);
  // The slot written without forcing since, or kNoFile.
  FileHandle PendingHandle() const { return pending_; }
  // Its forcing is done.
  void Forced() { pending_ = kNoFile; }
  // Closes both slots (before another run reads or replaces them); errors
  // are ignored, nothing waits in them that a forcing did not take.
  void Close(FileSystem& files);

 private:
  std::string directory_;
  FileHandle handles_[2] = {kNoFile, kNoFile};
  std::int64_t sizes_[2] = {0, 0};
  FileHandle pending_ = kNoFile;
  // A group's record grows to hundreds of KB: one buffer serves every write.
  std::vector<std::uint8_t> bytes_;
};

#endif  // VARNO_RUN_UNITMANIFEST_H_
