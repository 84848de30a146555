#include "platform/PathAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string OpenFailureReason(const std::string& path, bool forWriting) {
  int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  return std::strerror(errno);
}

bool DirectoryWritable(const std::string& path) {
  return ::access(path.empty() ? "." : path.c_str(), W_OK | X_OK) == 0;
}
