/*
 * Runs one child program to its end: builds a null-terminated argument array, sets up its input,
 * directory, session and signals, spawns it, then blocks until it has ended. A start that fails
 * comes back as a DOS error in the outcome, with started still false; otherwise the wait status is
 * split into signal or exit code. Standard output and error are inherited from this process.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PosixFileSystem.h"
#include "platform/ProgramRunner.h"

extern char** environ;

ProgramOutcome PosixProgramRunner::RunProgram(const std::string& program,
                                              const std::vector<std::string>& arguments,
                                              const std::string& directory) {
  ProgramOutcome outcome;
  if (program.empty()) {
    outcome.startError = DosError::FileNotFound;
    return outcome;
  }
  std::vector<char*> argv;
  // The array only borrows the strings' storage, so program and arguments must stay unchanged
  // until the spawn returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Runs before the exec, so a relative program name with a "/" is looked up from this directory.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: the child has no controlling terminal to read.
  // Signals we ignore or catch come back to their defaults in the child.
  sigset_t defaults;
  // An ignored signal would otherwise stay ignored across the exec.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the session, default signals and mask set above have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  // glibc reports a failed exec (and a failed chdir) here, not as exit 127.
  int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself; a missing program gives ENOENT here.
  if (error != 0) {
    outcome.startError = DosErrorFromErrno(error);
    return outcome;
  }

  int status = 0;
  // A signal that interrupts the wait must not end it while the child still runs.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      outcome.startError = DosErrorFromErrno(errno);
      return outcome;
    }
  }
  outcome.started = true;
  if (WIFSIGNALED(status)) {
    // exitCode stays 0 here, so callers must look at signalled before taking 0 as success.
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
