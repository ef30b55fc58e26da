#include "base/run_control.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace torivane {

namespace {

// Threads that help with a run: on every way out, the stop flag is raised and each joined.
struct WorkerThreads {
  std::atomic<bool>& stop;
  std::vector<std::thread> threads;
  ~WorkerThreads() {
    stop.store(true, std::memory_order_relaxed);
    for (std::thread& t : threads) t.join();
  }
};

}  // namespace

bool ParallelFor(int count, const RunControl& control, const std::function<void(int)>& body,
                 const std::function<void(int)>& afterEach) {
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelled{false};
  // The first exception of any thread; the others stop at their next item and the caller
  // gets it once every thread has ended (an exception leaving a helper thread would end the
  // program).
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&](bool caller) {
    try {
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (control.Cancelled()) {
          cancelled.store(true, std::memory_order_relaxed);
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        const int i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        body(i);
        const int n = done.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (caller && afterEach) afterEach(n);
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
      stop.store(true, std::memory_order_relaxed);
    }
  };
  {
    WorkerThreads workers{stop, {}};
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    const int helpers = std::min(std::max(hardware, 1), std::max(count, 1)) - 1;
    for (int t = 0; t < helpers; ++t) {
      try {
        workers.threads.emplace_back([&] { work(false); });
      } catch (const std::system_error&) {
        break;  // fewer threads; the calling thread does the rest
      }
    }
    work(true);
    for (std::thread& t : workers.threads) t.join();
    workers.threads.clear();
  }
  if (failure) std::rethrow_exception(failure);
  return !cancelled.load() && !control.Cancelled();
}

}  // namespace torivane
