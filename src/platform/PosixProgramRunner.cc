#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/PosixFileSystem.h"
#include "platform/ProgramRunner.h"

extern char** environ;

namespace {

constexpr std::size_t kKeptOutput = 2048;
constexpr int kGraceSeconds = 10;

double Seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Keep(std::string& output, const char* bytes, std::size_t count) {
  output.append(bytes, count);
  if (output.size() > 2 * kKeptOutput) output.erase(0, output.size() - kKeptOutput);
}

// Reads what the child wrote until `deadline` (seconds of the monotonic
// clock) or the pipe is at its end; false at the deadline.
bool Drain(int fd, std::string& output, double deadline, const std::function<bool()>& stop, bool& stopped) {
  char buffer[4096];
  for (;;) {
    double left = deadline - Seconds();
    if (deadline > 0 && left <= 0) return false;
    if (!stopped && stop && stop()) {
      stopped = true;
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    // Wake up now and then to look at the user break.
    int wait = 200;
    if (deadline > 0 && left * 1000 < wait) wait = static_cast<int>(left * 1000) + 1;
    int n = ::poll(&p, 1, wait);
    if (n < 0 && errno != EINTR) return true;
    if (n <= 0) continue;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    Keep(output, buffer, static_cast<std::size_t>(got));
  }
}

// Waits up to `seconds` for the child; true when it was reaped.
bool Reap(pid_t pid, int& status, double seconds) {
  double deadline = Seconds() + seconds;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (Seconds() >= deadline) return false;
    ::usleep(20000);
  }
}

}  // namespace

bool ProcessGroupAlive(std::int32_t group) {
  if (group <= 1) return false;
  if (::kill(-group, 0) != 0 && errno != EPERM) return false;
  // A killed member stays a zombie until whoever inherited it reaps it; it
  // writes nothing any more and does not count.
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool alive = false;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    buffer[got] = 0;
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr) continue;
    char state = 0;
    int parent = 0, pgrp = 0;
    if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

bool KillProcessGroup(std::int32_t group) {
  if (group <= 1) return false;
  if (::kill(-group, SIGKILL) != 0 && errno == ESRCH) return true;
  // Not our child any more (its parent was killed): wait until it is gone.
  for (int i = 0; i < 500 && ProcessGroupAlive(group); ++i) ::usleep(20000);
  return !ProcessGroupAlive(group);
}

ProgramOutcome PosixProgramRunner::RunProgram(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              const std::string& directory, const ProgramLimits& limits) {
  ProgramOutcome outcome;
  if (program.empty()) {
    outcome.startError = DosError::FileNotFound;
    return outcome;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    outcome.startError = DosErrorFromErrno(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: the child has no controlling terminal to read, and
  // its process group can be ended as a whole.
  // Signals we ignore or catch come back to their defaults in the child.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // glibc reports a failed exec (and a failed chdir) here, not as exit 127.
  int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeEnds[1]);
  if (error != 0) {
    ::close(pipeEnds[0]);
    outcome.startError = DosErrorFromErrno(error);
    return outcome;
  }
  if (limits.started) limits.started(pid);

  const double deadline = limits.seconds > 0 ? Seconds() + limits.seconds : 0;
  bool stopped = false;
  // A grandchild may keep the pipe open after the child ended: the pipe's end
  // is not the child's end, so the group is ended in either case below.
  bool ended = Drain(pipeEnds[0], outcome.output, deadline, limits.stopRequested, stopped);
  int status = 0;
  if (stopped) {
    ::kill(-pid, SIGTERM);
    if (!Reap(pid, status, kGraceSeconds)) {
      ::kill(-pid, SIGKILL);
      Reap(pid, status, 3600);
    }
    outcome.interrupted = true;
  } else if (!ended) {
    ::kill(-pid, SIGKILL);
    Reap(pid, status, 3600);
    outcome.timedOut = true;
  } else {
    double left = deadline > 0 ? deadline - Seconds() : 3600.0 * 24 * 365;
    if (!Reap(pid, status, left > 0 ? left : 0)) {
      ::kill(-pid, SIGKILL);
      Reap(pid, status, 3600);
      outcome.timedOut = true;
    }
  }
  ::close(pipeEnds[0]);
  // Nothing the child started may go on writing behind our back.
  if (ProcessGroupAlive(pid)) ::kill(-pid, SIGKILL);
  if (outcome.output.size() > kKeptOutput) outcome.output.erase(0, outcome.output.size() - kKeptOutput);
  outcome.started = true;
  if (WIFSIGNALED(status)) {
    outcome.signalled = true;
    outcome.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

ProgramRunner& RealProgramRunner() {
  static PosixProgramRunner runner;
  return runner;
}
