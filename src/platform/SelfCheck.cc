#include "platform/SelfCheck.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool ReadOwnExecutable() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
  }
  ::close(fd);
  return n == 0;
}

}  // namespace

// The executable does not change under a running process: a process that
// runs varno many times (the tests) reads it once.
bool OwnExecutableReadable() {
  static const bool readable = ReadOwnExecutable();
  return readable;
}
