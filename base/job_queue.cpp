/*
 * Worker threads take jobs from one deque under a single mutex, woken through the condition
 * variable each time Push adds a job, and RunOneHere lets a waiting caller take the oldest job
 * itself. The destructor sets stopping_ and clears the queue under the lock before it wakes and
 * joins the workers, so each one finishes its current job and then exits, and dropped jobs never
 * run.
 */
#include "base/job_queue.h"

#include <algorithm>
#include <system_error>

namespace torivane {

JobQueue::JobQueue(int threads) {
  for (int t = 0; t < std::max(threads, 1); ++t) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The error reaches the caller only when not even the first thread could start.
      if (threads_.empty()) throw;
      break;  // fewer threads do the same jobs
    }
  }
}

JobQueue::~JobQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void JobQueue::Push(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool JobQueue::RunOneHere() {
  std::function<void()> job;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  job();
  return true;
}

void JobQueue::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wakeups; stopping_ wins over any queued job.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();  // a packaged task: what it throws goes to its future
  }
}

}  // namespace torivane
