#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/System.h"

std::string PosixSystem::BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  // If the file cannot be opened, id stays empty.
  std::getline(in, id);
  return id;
}

std::int64_t PosixSystem::BootTime() {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word) {
    if (word != "btime") continue;
    std::int64_t seconds = 0;
    if (!(in >> seconds) || seconds <= 2) return 0;
    // btime is worked out from the clock and the uptime, so it wanders by
    // a second between reads.
    return seconds - 2;
  }
  return 0;
}

std::int32_t PosixSystem::ProcessId() { return static_cast<std::int32_t>(::getpid()); }

bool PosixSystem::ProcessAlive(std::int32_t pid) {
  // kill takes 0 and negative ids as process groups, not single processes.
  if (pid <= 0) return false;
  // EPERM: the process exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

System& RealSystem() {
  static PosixSystem system;
  return system;
}
