#ifndef VARNO_TESTS_SUPPORT_POWERLOSSFILESYSTEM_H_
#define VARNO_TESTS_SUPPORT_POWERLOSSFILESYSTEM_H_

// Simulated power loss through the platform seam, for any files.
//
// The double wraps a real FileSystem (usually a PosixFileSystem on a
// temporary directory) and lets every call through, so the code under test
// reads back what it wrote as usual. Beside that it remembers, for each file
// the code changes, what is durable: the contents and names as of the last
// ForceWrittenFiles, ForceFile or ForceDirectory (everything on disk when the
// double was made counts as durable), and every write, truncation, create, delete, rename, replace and
// link since; a forcing begun early (StartForcing) counts only once it is
// waited for, or when the reordering double lets it finish before the loss.
// LosePower() then puts on disk what a machine losing its power at
// that moment would leave:
//   - PowerLossFileSystem drops everything not forced since the last forcing;
//   - ReorderingPowerLossFileSystem(base, seed) keeps an arbitrary subset
//     (chosen by the seed) of each file's unforced writes and truncations,
//     each whole or not at all, in any combination, as a disk that reorders
//     them would, and a prefix of the unforced name changes (a journaling
//     file system keeps those in order). A renamed file whose data was not
//     forced may thus arrive empty or with holes of zeros.
//
// Typical power-loss test, at every operation N of a run:
//   PosixFileSystem posix;
//   PowerLossFileSystem disk(posix);          // or Reordering...(posix, seed)
//   disk.CutPowerAt(n);                        // the n-th changing call dies
//   try { RunTheCode(disk); } catch (const ProcessKilled&) {}
//   disk.LosePower();                          // the disk as the power left it
//   // now run the recovery (through `disk` again, or `posix`) and check the
//   // files hold exactly some state at or after the last forcing.
// `changes()` after an uncut run gives the number of operations to try.
// LosePower() also works without a cut (a loss right after the last call)
// and may be called again after a later run through the same double.
//
// Limits: directories are taken as durable once made; the code under test
// uses one spelling per file name (case is compared ignoring it, as on DOS);
// relative paths are taken from the current directory at the call; hard
// links come back as separate copies of the same contents.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/FakeSystem.h"
#include "support/FaultFileSystems.h"

class PowerLossFileSystem : public ForwardingFileSystem {
 public:
  explicit PowerLossFileSystem(FileSystem& base);
  ~PowerLossFileSystem() override;

  // The n-th changing call (write, truncation, create, delete, rename,
  // replace, link or forcing; 1-based) and every call after it throw
  // ProcessKilled, changing nothing. 0 never cuts. LosePower() clears the cut.
  void CutPowerAt(int n);
  bool cut() const { return cut_; }
  // Changing calls so far (since construction or the last LosePower()).
  int changes() const { return changes_; }
  // Forcings so far, likewise.
  int forcings() const { return forcings_; }

  // Closes every handle the code under test left open, puts on disk what
  // survives, and makes that the durable state; the machine set by
  // InMachine, if any, then starts again.
  void LosePower();
  // The machine whose disk this is: after a power loss its boot time is
  // later than every file's, as on a real restart.
  void InMachine(FakeSystem& machine) { machine_ = &machine; }

  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override;
  IoResult CreateFile(const std::string& path, FileHandle& handle) override;
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override;
  IoResult CloseFile(FileHandle handle) override;
  IoResult ReadBytes(FileHandle handle, std::span<std::uint8_t> buffer, std::size_t& got) override;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  IoResult ReadAt(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> buffer,
                  std::size_t& got) override;
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override;
  IoResult Seek(FileHandle handle, std::int64_t offset) override;
  IoResult SeekToEnd(FileHandle handle) override;
  IoResult FileSize(FileHandle handle, std::int64_t& size) override;
  IoResult Truncate(FileHandle handle) override;
  IoResult CommitFile(FileHandle handle) override;
  IoResult ForceWrittenFiles() override;
  // One file's unforced writes become durable, or all name changes so far
  // (they are kept in order, as a journaling file system does).
  IoResult ForceFile(FileHandle handle) override;
  IoResult ForceDirectory(const std::string& directory) override;
  // One forcing after another through ForceFile and ForceDirectory, each a
  // change of its own; the reordering double takes them in an order of its
  // seed, as forcings that run at once may finish in any order.
  IoResult ForceTogether(std::span<const FileHandle> files, std::span<const std::string> directories) override;
  // A forcing of the file's writes so far that finishes at some moment
  // before the handle's next ForceFile or ForceTogether returns, or before
  // the next ForceTogether or ForceWrittenFiles once the handle is closed:
  // until then a power loss may find it done or not (the reordering double
  // decides by its seed; the base one takes it as not done).
  void StartForcing(std::span<const FileHandle> handles) override;
  IoResult RenameFile(const std::string& from, const std::string& to) override;
  IoResult ReplaceFile(const std::string& from, const std::string& to) override;
  IoResult LinkFile(const std::string& existing, const std::string& newName) override;
  IoResult DeleteFile(const std::string& path) override;
  IoResult FindFiles(const std::string& pattern, std::vector<DirEntry>& found) override;

 protected:
  // Which unforced changes survive. The base keeps none.
  virtual bool KeepsWrite() { return false; }
  virtual std::size_t KeptNameChanges(std::size_t /*count*/) { return 0; }
  // Which of `count` forcings started together finishes next.
  virtual std::size_t NextToFinish(std::size_t /*count*/) { return 0; }
  // Whether a forcing started early and not waited for finished before
  // the power went.
  virtual bool FinishedEarly() { return false; }

 private:
  struct Change {  // one unforced write (offset, bytes) or truncation (offset only)
    bool truncate = false;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t serial = 0;  // order among all changes
  };
  struct Early {  // a forcing begun by StartForcing, of the changes up to `upTo`
    int inode = -1;
    std::uint64_t upTo = 0;
  };
  struct Inode {
    std::vector<std::uint8_t> durable;
    std::vector<Change> pending;
    // A file never written through us keeps its modification time when it
    // is put back, as it would on a real disk.
    bool written = false;
    std::optional<std::filesystem::file_time_type> modified;
    // A second name of the file as it was when first seen, so that a file
    // never written through us comes back as the same file (device and
    // inode), as it would on a real disk.
    std::string keep;
  };
  struct NameChange {  // one step: a name goes away, a name comes (or both: a rename)
    std::string removedKey;
    std::string key;
    std::string spelling;
    int inode = -1;
  };
  struct Open {
    int inode = -1;
    std::int64_t position = 0;
  };
  std::string keepDirectory_;
  int keeps_ = 0;
  struct Name {
    std::string spelling;  // the path to write it back under
    int inode = -1;
  };

  bool Dies();
  void ThrowIfCut() const;
  std::string Key(const std::string& path);
  std::string Absolute(const std::string& path);
  // The inode the name has now, taking in an untracked existing file.
  int Track(const std::string& path);
  // Records one name change: `gone` loses its name, `path` gets `inode`
  // (either may be empty).
  void ChangeNames(const std::string& gone, const std::string& path, int inode);
  static void Apply(std::vector<std::uint8_t>& content, const Change& change);
  // The early forcing is done: its changes are durable.
  void Finish(const Early& early);
  void Remember(int inode, Change change);

  FakeSystem* machine_ = nullptr;
  bool cut_ = false;
  int cutAt_ = 0;
  int changes_ = 0;
  int forcings_ = 0;
  std::vector<Inode> inodes_;
  std::map<std::string, Name> names_;    // now, by upper-case absolute path
  std::map<std::string, Name> durableNames_;
  std::vector<NameChange> nameChanges_;  // since the last forcing, in order
  std::map<FileHandle, Open> open_;
  std::uint64_t serial_ = 0;
  std::map<FileHandle, Early> early_;  // by the handle still open
  std::vector<Early> orphans_;         // their handles closed since
};

class ReorderingPowerLossFileSystem : public PowerLossFileSystem {
 public:
  ReorderingPowerLossFileSystem(FileSystem& base, std::uint64_t seed)
      : PowerLossFileSystem(base), random_(seed) {}

 protected:
  bool KeepsWrite() override { return (random_() & 1) != 0; }
  std::size_t KeptNameChanges(std::size_t count) override { return random_() % (count + 1); }
  std::size_t NextToFinish(std::size_t count) override { return random_() % count; }
  bool FinishedEarly() override { return (random_() & 1) != 0; }

 private:
  std::mt19937_64 random_;
};

#endif  // VARNO_TESTS_SUPPORT_POWERLOSSFILESYSTEM_H_
