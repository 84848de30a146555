#ifndef VARNO_PLATFORM_NAMECACHE_H_
#define VARNO_PLATFORM_NAMECACHE_H_

#include <cstdint>
#include <string>
#include <unordered_map>

// The names of directories as they are on disk, for finding a name whatever
// its case without reading a large directory again for every lookup (a
// message directory of thousands of files). Each directory is read once;
// our own creates, renames and deletes update its names. A miss is trusted
// only while the directory's change times are still those of our last look,
// so a name another program made since is found by one more read.
//
// A change by another program within the same tick of the file system's
// clock as our last look can go unseen until the directory changes again;
// creating stays exclusive on the exact name, so at worst a name differing
// only in case is made beside it.
class NameCache {
 public:
  // The entry of `directory` that equals `leaf` ignoring case, into `match`.
  // False when there is none; `error` is then the errno of a directory that
  // cannot be read (0 otherwise), for which a miss proves nothing.
  bool Find(const std::string& directory, const std::string& leaf, std::string& match, int& error);
  // Our own change of the name `leaf` in `directory` (present or gone now).
  void Changed(const std::string& directory, const std::string& leaf, bool present);
  // A directory that went or was replaced.
  void Forget(const std::string& directory) { directories_.erase(directory); }

 private:
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds
    bool operator==(const Stamp&) const = default;
  };
  struct Names {
    Stamp stamp;
    struct Name {
      std::string spelling;  // one of them as it is on disk
      int count = 0;         // names equal to it but for case
    };
    std::unordered_map<std::string, Name> byUpper;
  };

  // False with `error` when the directory cannot be looked at.
  static bool StampOf(const std::string& directory, Stamp& stamp, int& error);
  bool Fill(const std::string& directory, Names& names, int& error);

  std::unordered_map<std::string, Names> directories_;
};

#endif  // VARNO_PLATFORM_NAMECACHE_H_
