// The prediction run: every other stock of the store scored as a forecaster of the picked
// stock, two rankings (20-day and 100-day hit rate), two group forecasts over the 20 best
// of each ranking, saved as the result file (predict/result_file.h).
#pragma once

#include <filesystem>
#include <string>

#include "base/run_control.h"
#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane {

enum class PredictionStatus {
  kDone,       // cresult.dat written
  kSkipped,    // the picked stock's code reads as a number below 1: nothing happens
  kCancelled,  // the cancel flag was seen: nothing written
};

struct PredictionOutcome {
  PredictionStatus status = PredictionStatus::kSkipped;
  std::string statusText;  // LocalTimestampText() + " 計算完了" when kDone, else empty
};

// The whole run for the stock at `pickedIndex` of `stocks` (the store's stock list; `days`
// its trading days): loads stock.dat once, scores every other stock on all cores, ranks,
// forms the two group forecasts and replaces baseDir/cresult.dat atomically (a failed save
// leaves the previous file whole). Progress via control.Report with "予想計算中 n / N"
// texts; polls control.Cancelled() (a cancelled run writes nothing).
// Throws std::runtime_error with a text for the user when no stock is chosen, the day list is
// empty, the store holds fewer than 21 stocks, or the result file cannot be written.
PredictionOutcome RunPrediction(const std::filesystem::path& baseDir, const StockList& stocks,
                                const Lines& days, int pickedIndex, const RunControl& control);

}  // namespace torivane
