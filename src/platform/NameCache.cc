#include "platform/NameCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cctype>

namespace {

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string Join(const std::string& directory, const std::string& leaf) {
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

}  // namespace

bool NameCache::StampOf(const std::string& directory, Stamp& stamp, int& error) {
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    return false;
  }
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
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    Names::Name& known = names.byUpper[Upper(name)];
    // Of names equal but for case, the first one read stands for them.
    if (known.count++ == 0) known.spelling = name;
  }
  ::closedir(dir);
  return true;
}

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
    auto hit = names.byUpper.find(key);
    if (hit != names.byUpper.end()) {
      struct stat st;
      if (Owned(directory) || ::lstat(Join(directory, hit->second.spelling).c_str(), &st) == 0) {
        match = hit->second.spelling;
        return true;
      }
    } else if (Current(directory, names, error) || error != 0) {
      return false;
    }
  }
  Names& names = directories_[directory];
  if (!Fill(directory, names, error)) {
    directories_.erase(directory);
    return false;
  }
  auto hit = names.byUpper.find(key);
  if (hit == names.byUpper.end()) return false;
  match = hit->second.spelling;
  return true;
}

void NameCache::Changed(const std::string& directory, const std::string& leaf, bool present) {
  auto it = directories_.find(directory);
  if (it == directories_.end()) return;
  Names& names = it->second;
  const std::string key = Upper(leaf);
  auto entry = names.byUpper.find(key);
  if (present) {
    if (entry == names.byUpper.end()) {
      names.byUpper[key] = {leaf, 1};
    } else if (entry->second.spelling != leaf) {
      ++entry->second.count;
    }
  } else if (entry != names.byUpper.end()) {
    if (entry->second.count > 1) {
      // Which spelling is left is not known here: read the directory again.
      directories_.erase(it);
      return;
    }
    names.byUpper.erase(entry);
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
  if (it != directories_.end()) it->second.byUpper.try_emplace(Upper(leaf), Names::Name{leaf, 1});
}

void NameCache::Made(const std::string& directory) {
  if (Owned(directory)) directories_[directory] = Names{};
}
