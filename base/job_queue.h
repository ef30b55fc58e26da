// A few threads of a run's own that work through jobs in the order they are posted, so a
// run can prepare its next items while it handles the current one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace torivane {

class JobQueue {
 public:
  // Starts `threads` threads (at least one). Throws std::system_error when none can start.
  explicit JobQueue(int threads);
  // Waits for the jobs under way and drops the ones not yet started (their futures then
  // hold std::future_error).
  ~JobQueue();

  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues `job`; its result, or the exception it threw, comes back through the future.
  template <class Job>
  std::future<std::invoke_result_t<Job&>> Post(Job job) {
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job&>()>>(std::move(job));
    auto result = task->get_future();
    Push([task] { (*task)(); });
    return result;
  }

  // Runs the oldest job not yet started on the calling thread, so a caller waiting for a
  // result helps instead of idling; false when none is waiting.
  bool RunOneHere();

 private:
  void Push(std::function<void()> job);
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace torivane
