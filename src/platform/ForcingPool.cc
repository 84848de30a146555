#include "platform/ForcingPool.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

void RunForcing(ForcingPool::Job& job) {
  if (job.fd >= 0) {
    if (::fdatasync(job.fd) != 0) job.error = errno;
    return;
  }
  int fd = ::open(job.directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) {
    // Gone since: nothing left to force.
    if (errno != ENOENT && errno != ENOTDIR) job.error = errno;
    return;
  }
  // Some file systems cannot force a directory and say so with EINVAL.
  if (::fsync(fd) != 0 && errno != EINVAL) job.error = errno;
  ::close(fd);
}

ForcingPool::~ForcingPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ForcingPool::Start(std::span<const std::shared_ptr<Job>> jobs) {
  if (jobs.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.insert(queue_.end(), jobs.begin(), jobs.end());
  if (queue_.size() > idle_ && threads_.size() < kMostThreads) {
    // Signals go to the main thread, which acts on a user break; the
    // helpers only wait for the disk.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const std::size_t wanted = std::min(queue_.size() - idle_, kMostThreads - threads_.size());
    try {
      for (std::size_t i = 0; i < wanted; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are take it, or the caller.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (threads_.empty()) {
      while (!queue_.empty()) {
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        RunForcing(*job);
        if (job->closeAfter) ::close(job->fd);
        job->done = true;
      }
      return;
    }
  }
  // As many woken as there is work for: one woken for nothing only waits again.
  const std::size_t wake = std::min(jobs.size(), idle_);
  lock.unlock();
  if (wake >= kMostThreads) {
    work_.notify_all();
  } else {
    for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
  }
}

void ForcingPool::Wait(std::span<const std::shared_ptr<Job>> jobs) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t left = 0;
  for (const auto& job : jobs) {
    if (job->done || job->awaited) continue;
    job->awaited = true;
    ++left;
  }
  awaitedLeft_ = left;
  // Woken once, by the last of them.
  done_.wait(lock, [&] { return awaitedLeft_ == 0; });
}

bool ForcingPool::CloseWhenDone(Job& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (job.done) return false;
  job.closeAfter = true;
  return true;
}

std::size_t ForcingPool::Threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void ForcingPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Stopping, the queue is emptied first: nothing handed over is dropped.
    if (queue_.empty()) return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    RunForcing(*job);
    lock.lock();
    if (job->closeAfter) ::close(job->fd);
    job->done = true;
    if (job->awaited && --awaitedLeft_ == 0) done_.notify_one();
  }
}
