#ifndef VARNO_PLATFORM_FORCINGPOOL_H_
#define VARNO_PLATFORM_FORCINGPOOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Threads that force files and directories to the disk for the run. Each
// forcing waits mostly for the disk; on a journaling file system those that
// wait together share a journal commit, so a batch goes out at once, and a
// file handed over early is forced while the caller works on.
//
// Threads are made on demand, at most kMostThreads, and live until the pool
// goes: no thread is made per batch.
class ForcingPool {
 public:
  static constexpr std::size_t kMostThreads = 32;

  // One forcing: an open file's data (fd) or a directory's names (path).
  struct Job {
    int fd = -1;
    std::string directory;
    // The pool closes fd once the forcing is done (its user closed it).
    bool closeAfter = false;
    int error = 0;  // errno of a failure
    bool done = false;
    bool awaited = false;  // by the one waiting now
  };

  ForcingPool() = default;
  // Waits for every job queued, then ends the threads.
  ~ForcingPool();
  ForcingPool(const ForcingPool&) = delete;
  ForcingPool& operator=(const ForcingPool&) = delete;

  void Start(std::span<const std::shared_ptr<Job>> jobs);
  void Start(const std::shared_ptr<Job>& job) { Start(std::span(&job, 1)); }
  // One thread waits at a time (the file system's user).
  void Wait(std::span<const std::shared_ptr<Job>> jobs);
  void Wait(const std::shared_ptr<Job>& job) { Wait(std::span(&job, 1)); }
  // For a job whose user closes its file: true if the pool closes it when
  // the job is done; false if the job is done already (the caller closes).
  bool CloseWhenDone(Job& job);
  // Threads made so far, for tests of what a run costs.
  std::size_t Threads();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t awaitedLeft_ = 0;
  bool stopping_ = false;
};

// Runs one forcing in the calling thread.
void RunForcing(ForcingPool::Job& job);

#endif  // VARNO_PLATFORM_FORCINGPOOL_H_
