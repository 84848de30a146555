/*
 * Finds the spelling a name has on disk whatever its case, from directory listings kept in memory
 * under upper-case keys. Find trusts a listing outright in an owned directory; elsewhere it
 * confirms a hit with lstat and a miss by the directory's stamp, and reads the directory again
 * when either fails. Changed, Appeared and Made carry the process's own changes into the listings,
 * so that these need no new read.
 */
#include "platform/NameCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

namespace {

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The root needs its own case: "/" and "A" give "/A", not "//A".
std::string Join(const std::string& directory, const std::string& leaf) {
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// The number of a name spelled "<n>.MSG" (no leading zero, at most nine
// digits), or -1.
std::int64_t NumberOf(const std::string& name) {
  // Nine digits at most keep the number within 32 bits, the width in which the listings store it.
  if (name.size() < 5 || name.size() > 13) return -1;
  const std::size_t digits = name.size() - 4;
  if (name.compare(digits, 4, ".MSG") != 0) return -1;
  // "0.MSG" is number 0, but "007.MSG" is none: the number alone must give back the exact
  // spelling.
  if (name[0] == '0' && digits > 1) return -1;
  std::int64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace

// A number in the sorted list stands for one file spelled exactly as its key, so the key is the
// answer. Other names, such as "12.msg", are in byUpper.
bool NameCache::Names::Find(const std::string& key, std::string& spelling) const {
  const std::int64_t number = NumberOf(key);
  if (number >= 0 && std::binary_search(numbered.begin(), numbered.end(), static_cast<std::uint32_t>(number))) {
    spelling = key;
    return true;
  }
  auto hit = byUpper.find(key);
  if (hit == byUpper.end()) return false;
  spelling = hit->second.spelling;
  return true;
}

void NameCache::Names::Add(const std::string& key, const std::string& leaf) {
  const std::int64_t number = NumberOf(key);
  if (number >= 0) {
    const auto n = static_cast<std::uint32_t>(number);
    auto at = std::lower_bound(numbered.begin(), numbered.end(), n);
    if (at != numbered.end() && *at == n) {
      if (leaf == key) return;
      // A second spelling: the pair needs a count.
      numbered.erase(at);
      byUpper[key] = {key, 2};
      return;
    }
    // Goes to the number list only if no other spelling is known, as a key must never be in both
    // lists.
    if (leaf == key && byUpper.count(key) == 0) {
      numbered.insert(at, n);
      return;
    }
  }
  auto entry = byUpper.find(key);
  if (entry == byUpper.end()) {
    byUpper[key] = {leaf, 1};
  } else if (entry->second.spelling != leaf) {
    // Only one spelling is kept; a count above 1 tells Remove that another may remain.
    ++entry->second.count;
  }
}

// False means that several spellings shared the key and the listing can no longer tell which is
// left; the caller must drop it. A key not listed is success.
bool NameCache::Names::Remove(const std::string& key) {
  const std::int64_t number = NumberOf(key);
  if (number >= 0) {
    auto at = std::lower_bound(numbered.begin(), numbered.end(), static_cast<std::uint32_t>(number));
    if (at != numbered.end() && *at == static_cast<std::uint32_t>(number)) {
      numbered.erase(at);
      return true;
    }
  }
  auto entry = byUpper.find(key);
  if (entry == byUpper.end()) return true;
  if (entry->second.count > 1) return false;
  byUpper.erase(entry);
  return true;
}

// False with error 0 means that the directory does not exist; any other failure leaves its errno
// in error.
bool NameCache::StampOf(const std::string& directory, Stamp& stamp, int& error) {
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return false;
  }
  // Device and inode show a directory replaced by another under the same path, which the times
  // alone might not.
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool NameCache::Fill(const std::string& directory, Names& names, int& error) {
  // The stamp before the read: a change during the read shows at the next look.
  names.ours = {};
  if (!StampOf(directory, names.stamp, error)) return false;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return false;
  }
  ++reads_;
  names.byUpper.clear();
  names.numbered.clear();
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::int64_t number = NumberOf(name);
    if (number >= 0) {
      // Sorted once at the end; a spelling beside it is sorted out there.
      names.numbered.push_back(static_cast<std::uint32_t>(number));
      continue;
    }
    Names::Name& known = names.byUpper[Upper(name)];
    // Of names equal but for case, the first one read stands for them.
    if (known.count++ == 0) known.spelling = name;
  }
  ::closedir(dir);
  // The binary searches here and in Names need this order.
  std::sort(names.numbered.begin(), names.numbered.end());
  if (!names.numbered.empty()) {
    for (auto& [key, known] : names.byUpper) {
      const std::int64_t number = NumberOf(key);
      if (number < 0) continue;
      // With "5.MSG" and "5.msg" both on disk, 5 is in the number list and "5.msg" in byUpper with
      // count 1. The number goes and the count becomes 2, so one entry stands for both.
      auto at = std::lower_bound(names.numbered.begin(), names.numbered.end(), static_cast<std::uint32_t>(number));
      if (at == names.numbered.end() || *at != static_cast<std::uint32_t>(number)) continue;
      names.numbered.erase(at);
      ++known.count;
    }
  }
  names.numbered.shrink_to_fit();
  return true;
}

// Tells whether a miss in the listing can be believed. For kFreshLook after a change made here it
// is believed without a stat. False with error 0 asks for a new read.
bool NameCache::Current(const std::string& directory, Names& names, int& error) {
  if (Owned(directory)) return true;
  if (std::chrono::steady_clock::now() - names.ours < kFreshLook) return true;
  Stamp stamp;
  return StampOf(directory, stamp, error) && stamp == names.stamp;
}

bool NameCache::Find(const std::string& directory, const std::string& leaf, std::string& match, int& error) {
  error = 0;
  const std::string key = Upper(leaf);
  auto it = directories_.find(directory);
  if (it != directories_.end()) {
    Names& names = it->second;
    std::string spelling;
    if (names.Find(key, spelling)) {
      struct stat st;
      // One lstat settles a hit even if the rest of the listing is out of date; lstat, because a
      // symlink counts as a name wherever it points.
      if (Owned(directory) || ::lstat(Join(directory, spelling).c_str(), &st) == 0) {
        match = spelling;
        return true;
      }
    } else if (Current(directory, names, error) || error != 0) {
      // Either the listing is current and the name is not there, or the stamp could not be read
      // and error says why.
      return false;
    }
  }
  Names& names = directories_[directory];
  if (!Fill(directory, names, error)) {
    // A listing that could not be filled must not stay, or later misses would be judged by it.
    directories_.erase(directory);
    return false;
  }
  return names.Find(key, match);
}

// To be called once the change is on disk, since the stamp taken here must already include it. A
// directory without a listing is left for Find to read.
void NameCache::Changed(const std::string& directory, const std::string& leaf, bool present) {
  auto it = directories_.find(directory);
  if (it == directories_.end()) return;
  Names& names = it->second;
  const std::string key = Upper(leaf);
  if (present) {
    names.Add(key, leaf);
  } else if (!names.Remove(key)) {
    // Which spelling is left is not known here: read the directory again.
    directories_.erase(it);
    return;
  }
  if (Owned(directory)) return;
  // Our change moved the directory's times: what we know is current again.
  int error = 0;
  names.ours = std::chrono::steady_clock::now();
  if (!StampOf(directory, names.stamp, error)) directories_.erase(it);
}

void NameCache::Appeared(const std::string& directory, const std::string& leaf) {
  if (!Owned(directory)) {
    // What else changed there is not known: read it again at the next look.
    Forget(directory);
    return;
  }
  auto it = directories_.find(directory);
  if (it == directories_.end()) return;
  const std::string key = Upper(leaf);
  std::string known;
  // A name known in any spelling stays as it is, so that its count does not grow.
  if (!it->second.Find(key, known)) it->second.Add(key, leaf);
}

void NameCache::Made(const std::string& directory) {
  // An owned directory just made is empty, so an empty listing is right without reading it.
  if (Owned(directory)) directories_[directory] = Names{};
}
