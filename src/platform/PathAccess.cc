#include "platform/PathAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/PosixFileSystem.h"

namespace {

// Names are found case-blind, as the file system of the run finds them.
std::string OnDisk(const std::string& path) {
  std::string resolved;
  return ResolveExistingPath(path, resolved).ok() ? resolved : path;
}

}  // namespace

std::string OpenFailureReason(const std::string& path, bool forWriting) {
  int fd = ::open(OnDisk(path).c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return std::strerror(errno);
}

bool DirectoryWritable(const std::string& path) {
  return ::access(path.empty() ? "." : OnDisk(path).c_str(), W_OK | X_OK) == 0;
}
