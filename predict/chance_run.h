// The chance figures of the newest prediction run: computed from the store and written to
// cchance.dat (predict/chance_file.h) after cresult.dat.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/chance_file.h"
#include "store/stock_list.h"

namespace torivane {

struct StoreSeries;  // store/series.h

enum class ChanceStatus {
  kDone,       // cchance.dat written
  kSkipped,    // the picked stock's code reads as a number below 1: nothing happens
  kCancelled,  // the cancel flag was seen: nothing written
};

struct ChanceOutcome {
  ChanceStatus status = ChanceStatus::kSkipped;
  std::optional<ChanceFile> chance;  // set when kDone
};

// The chance level of a prediction computed on a thread of its own while the prediction run
// goes on (RunPrediction's onRead), so that it runs beside the ranking and the record instead
// of after them; RunChanceLevel takes its figures when they are for the same store, stock and
// newest day, and computes them itself otherwise.
class EarlyChanceLevel {
 public:
  EarlyChanceLevel() = default;
  EarlyChanceLevel(const EarlyChanceLevel&) = delete;
  EarlyChanceLevel& operator=(const EarlyChanceLevel&) = delete;
  // Stops the computation, if it still runs, and waits for its thread.
  ~EarlyChanceLevel();

  // Starts on a copy of the classes of `store` (read for `stocks` and `days`), for the stock
  // at `pickedIndex`, seeded as RunChanceLevel seeds it; does nothing for a stock that is not
  // predicted. Call once.
  void Start(const StoreSeries& store, const StockList& stocks, const Lines& days, int pickedIndex,
             int rotations = kChanceRotations);

  // The figures, once the computation ends, when they were computed for this seed, store
  // generation, stock and rotation count; reports the count n / R through control meanwhile.
  // nullopt when it was not started for these, or was cancelled.
  std::optional<ChanceLevel> Take(uint64_t seed, uint64_t generation, int pickedIndex,
                                  int rotations, const RunControl& control);

 private:
  void Compute(size_t total);  // on thread_

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool finished_ = false;  // under mutex_
  std::vector<uint8_t> classes_;
  uint64_t seed_ = 0;
  uint64_t generation_ = 0;
  int pickedIndex_ = -1;
  int rotations_ = 0;
  std::optional<ChanceLevel> level_;
};

// The count n / R with the text "偶然水準計算中 n / R" goes to `control` per finished rotation.
// The figures belong to the result file in the folder, which must be the picked stock's on
// the store's newest day (the run that wrote it precedes this one); the seed is ChanceSeed of
// that code and day. Throws std::runtime_error with a text for the user when there is no such
// result file, the store cannot be read or the chance file cannot be written.
// `storeRead`, when given, is the store the prediction run of the result read: when it was
// read for these `stocks` and `days`, the figures come from it instead of a new read of the
// store (so they describe the prices the result does even when the store was replaced since
// by one with the same lists). `early`, when given, may hold the figures already (see
// EarlyChanceLevel).
ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations = kChanceRotations,
                             const StoreSeries* storeRead = nullptr,
                             EarlyChanceLevel* early = nullptr);

}  // namespace torivane
