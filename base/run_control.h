// What a long run (data update, prediction) gets from its caller: a place to report
// progress texts and how far it has come, and a cancel flag to poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torivane {

struct RunControl {
  // Receives the status-bar texts of the run; called on the run's own thread.
  std::function<void(const std::string& status)> progress;
  // Polled once per unit of work; when it reads true the run stops without writing results.
  const std::atomic<bool>* cancel = nullptr;
  // Receives how many of the run's units of work are done out of how many; called on the
  // run's own thread.
  std::function<void(int done, int total)> fraction;
  // Receives the bytes received so far of the transfers under way (of all the days in
  // flight) and their size (0 while one is unknown); called on the run's own thread.
  std::function<void(int64_t received, int64_t total)> transfer;

  void Report(const std::string& status) const {
    if (progress) progress(status);
  }
  void ReportFraction(int done, int total) const {
    if (fraction) fraction(done, total);
  }
  void ReportTransfer(int64_t received, int64_t total) const {
    if (transfer) transfer(received, total);
  }
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Runs body(i) for i = 0..count-1 on all cores, handing out indices in rising order; the
// calling thread also works and calls afterEach(doneCount) after each of its own items.
// Stops early and returns false when control.Cancelled() reads true.
bool ParallelFor(int count, const RunControl& control, const std::function<void(int)>& body,
                 const std::function<void(int)>& afterEach);

}  // namespace torivane
