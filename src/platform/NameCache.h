#ifndef VARNO_PLATFORM_NAMECACHE_H_
#define VARNO_PLATFORM_NAMECACHE_H_

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The names of directories as they are on disk, for finding a name whatever
// its case without reading a large directory again for every lookup (a
// message directory of thousands of files). Each directory is read once;
// our own creates, renames and deletes update its names. A miss is trusted
// only while the directory's change times are still those of our last look,
// so a name another program made since is found by one more read.
//
// A directory of our own (a private directory of the run, where nothing
// else makes or removes names) is trusted without looking at the disk. In
// any other, the look that follows one of our own changes stands for
// kFreshLook: a run of renames into one directory looks once after each of
// them, not also before the next one.
//
// A change by another program within the same tick of the file system's
// clock as our last look, or within kFreshLook after our own change, can go
// unseen until the directory changes again; creating and renaming stay
// exclusive on the exact name, so at worst a name differing only in case is
// made beside it.
class NameCache {
 public:
  static constexpr std::chrono::microseconds kFreshLook{1000};

  // The entry of `directory` that equals `leaf` ignoring case, into `match`.
  // False when there is none; `error` is then the errno of a directory that
  // cannot be read (0 otherwise), for which a miss proves nothing.
  bool Find(const std::string& directory, const std::string& leaf, std::string& match, int& error);
  // Whether `directory`, spelled exactly so, was read and not forgotten
  // since: its paths may be used as given.
  bool Knows(const std::string& directory) const { return directories_.count(directory) != 0; }
  // Our own change of the name `leaf` in `directory` (present or gone now).
  void Changed(const std::string& directory, const std::string& leaf, bool present);
  // A name another program made in `directory` (an exclusive create or
  // rename found it taken).
  void Appeared(const std::string& directory, const std::string& leaf);
  // A directory that went or was replaced.
  void Forget(const std::string& directory) { directories_.erase(directory); }
  // Names in `directory` change only through us from now on.
  void Own(const std::string& directory) { own_.insert(directory); }
  // We made `directory`: when it is our own, it is known to be empty.
  void Made(const std::string& directory);
  // Directories read so far, for tests of what a lookup costs.
  std::int64_t Reads() const { return reads_; }

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const Stamp&) const = default;
  };
  struct Names {
    Stamp stamp;
    Time ours;  // when the stamp was taken after our own change
    struct Name {
      std::string spelling;  // one of them as it is on disk
      int count = 0;         // names equal to it but for case
    };
    std::unordered_map<std::string, Name> byUpper;
    // Names spelled "<n>.MSG" with no other spelling beside them, sorted:
    // four bytes each instead of a map entry, for message directories of
    // tens of thousands of files. A key is here or in byUpper, never both.
    std::vector<std::uint32_t> numbered;

    // The entry for `key` (upper case) into `spelling`, false when none.
    bool Find(const std::string& key, std::string& spelling) const;
    // A name now on disk (nothing changes when it was known so spelled).
    void Add(const std::string& key, const std::string& leaf);
    // A name gone; false when which spelling is left is not known.
    bool Remove(const std::string& key);
  };

  // False with `error` when the directory cannot be looked at.
  static bool StampOf(const std::string& directory, Stamp& stamp, int& error);
  bool Fill(const std::string& directory, Names& names, int& error);
  bool Owned(const std::string& directory) const { return own_.count(directory) != 0; }
  // Whether the names still stand without a look at the directory, or
  // after one that finds its times unchanged.
  bool Current(const std::string& directory, Names& names, int& error);

  std::unordered_map<std::string, Names> directories_;
  std::set<std::string> own_;
  std::int64_t reads_ = 0;
};

#endif  // VARNO_PLATFORM_NAMECACHE_H_
