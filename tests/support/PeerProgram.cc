/*
 * Runs outside programs for tests, each as leader of its own process group, and ends the whole
 * group with SIGKILL. Running and Wait look at the program's state without collecting it; Kill
 * alone reaps it, after signalling the group, so the group's id cannot pass to strangers before
 * the signal. Once reaped_ is set no signal is sent again, and Wait answers from the stored
 * status_.
 */
#include "support/PeerProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

bool PeerInstalled(const std::string& path) {
  if (std::filesystem::exists(path)) return true;
  // The variable counts by being set, even to an empty value. ADD_FAILURE does not leave the
  // function, so the caller gets false in both cases.
  if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) {
    ADD_FAILURE() << path << " is not installed (tools/install-packages installs it)";
  }
  return false;
}

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::string& logFile) {
  // Built before the fork, so the child has no memory to allocate for it. The pointers lead into
  // the caller's strings, which live until the constructor returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int in = ::open("/dev/null", O_RDONLY);
    // Opened before chdir, so a relative logFile is taken from the test's directory, while a
    // relative `program` is looked up from `directory`. O_APPEND lets several runs share one log.
    int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    // 126 stands for a failed chdir, 127 for a failed exec.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // Set it from this side as well, so that a kill right after the fork
  // reaches the group.
  if (pid_ > 0) ::setpgid(pid_, pid_);
}

PeerProcess::~PeerProcess() { Kill(); }

bool PeerProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info{};
  // WNOWAIT leaves an ended program as a zombie for Kill to reap. If it has not ended, WNOHANG
  // returns 0 and si_pid keeps its zero, so the result is true.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid != pid_;
}

int PeerProcess::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!reaped_) {
    // Not reaped yet: while the program is a zombie its id, and so its
    // group's, cannot be taken by another process.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    if (info.si_pid == pid_) break;
    // Tested after the state, so even a limit of 0 seconds looks at the program once.
    if (std::chrono::steady_clock::now() >= end) {
      Kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever the program left running in its group goes with it.
  Kill();
  // A program that had ended before Kill keeps its own status: exit code 3 gives 3, death by a
  // signal gives -1.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

namespace {

// Whether a process other than `leader` is in the group `leader` leads.
bool GroupHasOthers(pid_t leader) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(leader)) continue;
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended between the listing and the read (ESRCH)
    }
    // "pid (command) state ppid pgrp ...": the command may hold spaces.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, group = 0;
    // For "31 (a) b) S 30 77" the scan starts behind the last parenthesis and reads S, 30 and 77.
    // The state is read only to step over it, so a zombie still counts as a member.
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) == 3 && group == leader) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool PeerProcess::WaitUntilAlone(double seconds) {
  if (pid_ <= 0 || reaped_) return false;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (GroupHasOthers(pid_)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PeerProcess::Kill() {
  // With pid_ at -1 after a failed fork, -pid_ would name process 1; after reaping, the id may
  // belong to another process.
  if (pid_ <= 0 || reaped_) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

int RunPeer(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
            const std::string& logFile, double seconds) {
  PeerProcess process(program, arguments, directory, logFile);
  return process.Wait(seconds);
}

int FreeLocalPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose and getsockname tells which it took. The socket is closed before
  // returning, so nothing reserves the port.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = -1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(s);
  return port;
}
