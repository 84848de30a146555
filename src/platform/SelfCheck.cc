/*
 * Reads its own executable through in 64 KB pieces; a final 0 means end of file, -1 an error.
 */
#include "platform/SelfCheck.h"

#include <fcntl.h>
#include <unistd.h>

bool OwnExecutableReadable() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
  }
  ::close(fd);
  return n == 0;
}
