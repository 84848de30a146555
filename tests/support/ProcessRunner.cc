/*
 * Forks a child that runs the program with its standard output on a pipe and its standard error in
 * a temporary file, then gathers both with the exit code. The pipe is read to its end before the
 * child is waited for, and the error file is read last.
 */
#include "support/ProcessRunner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::function<void(pid_t)>& whileRunning) {
  ProcessResult result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return result;
  // A file rather than a second pipe: the child can write any amount of errors without blocking
  // while the parent still reads the output.
  char errorName[] = "/tmp/varno-stderr-XXXXXX";
  int errorFd = ::mkstemp(errorName);
  if (errorFd < 0) return result;
  ::unlink(errorName);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(errorFd, 2);
    ::close(errorFd);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The change of directory comes before execv, so a relative program path is resolved from
    // `directory`. _exit skips the exit handlers and stdio buffers copied from the parent.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // Nothing drains the pipe during this call, so a child with much output may block until it
  // returns.
  if (whileRunning) whileRunning(pid);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  ::lseek(errorFd, 0, SEEK_SET);
  while ((n = ::read(errorFd, buffer, sizeof buffer)) > 0) result.errors.append(buffer, static_cast<std::size_t>(n));
  ::close(errorFd);
  return result;
}
