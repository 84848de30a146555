#ifndef VARNO_TESTS_SUPPORT_PEERPROGRAM_H_
#define VARNO_TESTS_SUPPORT_PEERPROGRAM_H_

#include <sys/types.h>

#include <string>
#include <vector>

// Peer programs from Debian (crashmail, binkd, the archivers) for
// interoperability tests.

// Whether `path` is installed. When it is not, under VARNO_REQUIRE_PEERS (set
// in CI) the current test fails; otherwise the caller skips.
bool PeerInstalled(const std::string& path);

// A peer program running in the background in a process group of its own,
// its standard output and error going to `logFile`, standard input from
// /dev/null. The group is killed and reaped when the object goes, on every
// way out of a test.
class PeerProcess {
 public:
  PeerProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
              const std::string& logFile);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether the program has not ended yet.
  bool Running();
  // Waits at most `seconds` for the program to end; its exit code, or -1
  // when it was still running (it is then killed) or ended by a signal.
  int Wait(double seconds);
  // Waits at most `seconds` until the program is the only process left in
  // its group (a server's session children have ended); whether it is.
  bool WaitUntilAlone(double seconds);
  // Kills the group now (SIGKILL) and reaps the program.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a program to its end under a time limit (killed after `seconds`);
// its exit code, -1 on a signal or the time limit. Output goes to `logFile`.
int RunPeer(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
            const std::string& logFile, double seconds);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLocalPort();

#endif  // VARNO_TESTS_SUPPORT_PEERPROGRAM_H_
