// The prediction run: every other stock of the store scored as a forecaster of the picked
// stock, two rankings (20-day and 100-day hit rate), two group forecasts over the 20 best
// of each ranking, saved as the result file (predict/result_file.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/predictor.h"
#include "store/stock_list.h"

namespace torivane {

struct StoreSeries;  // store/series.h

enum class PredictionStatus {
  kDone,       // cresult.dat written
  kSkipped,    // the picked stock's code reads as a number below 1: nothing happens
  kCancelled,  // the cancel flag was seen: nothing written
};

// Trading days the back-test of the long window needs: its 100 learning days, the 98 test
// days and the day after the last test day.
inline constexpr int kHistoryDaysNeeded = kLongWindow + kBackTestDays + 1;

struct PredictionOutcome {
  PredictionStatus status = PredictionStatus::kSkipped;
  std::string statusText;  // LocalTimestampText() + " 計算完了" when kDone, else empty
  // When kDone on a store of fewer than kHistoryDaysNeeded trading days: a note that the hit
  // rates rest on too little history, with the days present and needed. Else empty.
  std::string warning;
};

// The warning of PredictionOutcome for a store of `days` trading days; empty when enough.
std::string ShortHistoryWarning(int days);

// The whole run for the stock at `pickedIndex` of `stocks` (the store's stock list; `days`
// its trading days): loads stock.dat once (as one checked store, with the longer history
// the record needs), scores every other stock on all cores, ranks,
// forms the two group forecasts and replaces baseDir/cresult.dat atomically (a failed save
// leaves the previous file whole). Then writes the walk-forward record of the result to
// baseDir/ctrack.dat (predict/track_record.h); a record that cannot be saved is reported in
// the outcome's warning. Progress via control.Report: the count n / N with "予想計算中 n / N"
// texts; polls control.Cancelled() (a cancelled run writes nothing). Throws
// std::runtime_error with a text for the user when no stock is chosen, the day list is empty,
// the store holds fewer than 21 stocks, or the result file cannot be written.
// When `storeRead` is given, a finished run leaves there the store it read (so that the
// chance level of the result can be computed from the same read). `onRead`, when given, is
// called with the store as soon as it is read, before the ranking (to start work on it
// elsewhere, e.g. EarlyChanceLevel); the store it sees lives only during the call.
PredictionOutcome RunPrediction(const std::filesystem::path& baseDir, const StockList& stocks,
                                const Lines& days, int pickedIndex, const RunControl& control,
                                StoreSeries* storeRead = nullptr,
                                const std::function<void(const StoreSeries&)>& onRead = {});

}  // namespace torivane
