// What a long run (data update, prediction, chance level, scan) gets from its caller: a place
// to report how far it has come (counts, bytes, and the status text saying so), and a cancel
// flag to poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace torivane {

// How far a run has come: `done` of `total` units, and the status-bar text saying so
// (empty when the count alone is news).
struct RunProgress {
  int done = 0;
  int total = 0;
  std::string text;
};

struct RunControl {
  // Receives the run's progress; called on the run's own thread.
  std::function<void(const RunProgress& progress)> progress;
  // Polled once per unit of work; when it reads true the run stops without writing results.
  const std::atomic<bool>* cancel = nullptr;
  // Receives the bytes received so far of the transfers under way (of all the days in
  // flight), their size (0 while one is unknown) and how many days are in flight; called on
  // the run's own thread.
  std::function<void(int64_t received, int64_t total, int days)> transfer;

  // True when someone listens to the progress: texts need only be made then.
  bool Reporting() const { return static_cast<bool>(progress); }
  void Report(int done, int total, std::string text = {}) const {
    if (progress) progress(RunProgress{done, total, std::move(text)});
  }
  void ReportTransfer(int64_t received, int64_t total, int days = 1) const {
    if (transfer) transfer(received, total, days);
  }
  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Runs body(i) for i = 0..count-1 on all cores, handing out indices in rising order; the
// calling thread also works and calls afterEach(doneCount) after each of its own items.
// Stops early and returns false when control.Cancelled() reads true. When body or afterEach
// throws on any thread, the other threads stop at their next item and the first exception
// is thrown on the calling thread once all of them have ended.
bool ParallelFor(int count, const RunControl& control, const std::function<void(int)>& body,
                 const std::function<void(int)>& afterEach);

}  // namespace torivane
