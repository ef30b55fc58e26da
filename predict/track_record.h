// The walk-forward track record of a prediction: for each of the newest trading days, the
// forecasts a prediction run on the store as it stood the evening before would have made
// (the first row's and the group's, in each list), beside what the picked stock did.
//
// One pass, not one run per day: the store without its k newest days gives every stock the
// same move classes as the full store, k days further back (LongClassesFromRawPrices), so
// one back-test of 98 + 40 steps per forecasting stock yields the hit counts of all 40
// shortened runs at once (ShiftedHitCounts). The rankings of each day are then ordered as a
// run orders them (RankByHits) and the forecasts come from PredictStock on the shifted
// series. A stock whose price is missing for the 51 oldest days of a shortened store, with
// a price before them, would fill its gaps differently there; such a stock is scored on the
// shortened series itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/track_file.h"
#include "store/stock_list.h"

namespace torivane {

// Days of raw prices the record reads: the 250 of the series of the store without its
// kTrackDays newest days.
int TrackRawDays();

// The rows of both lists for the stock at `pickedIndex`, one per forecast day k - 1 for
// k = 1 .. min(kTrackDays, days.size() - 1), newest first. `raw` holds TrackRawDays() raw
// prices per stock (LoadAllRawPrices). Runs on all cores; nullopt when cancelled. The
// caller has checked the run's preconditions (a whole stock list of at least 21 stocks).
struct TrackRows {
  std::vector<TrackRow> rows20, rows100;
};
// `longClasses`, when not empty, holds the classes LongClassesFromRawPrices gives every stock
// from `raw` (as LoadStoreSeries keeps them), which are then not computed again.
std::optional<TrackRows> ComputeTrackRows(std::span<const int32_t> raw, const StockList& stocks,
                                          const Lines& days, int pickedIndex,
                                          const RunControl& control,
                                          std::span<const uint8_t> longClasses = {});

// Back-test hit counts of every stock on the stores without their k newest days,
// k = 0..shifts: hits20[k * stocks + i] is stock i's 20-day count (out of 98), hits100 the
// 100-day one; the picked stock's own entries are 0. For tests and benchmarks.
struct ShortenedHits {
  int stocks = 0, shifts = 0;
  std::vector<uint8_t> hits20, hits100;
};
std::optional<ShortenedHits> ComputeShortenedHits(std::span<const int32_t> raw, int total,
                                                  int pickedIndex, int shifts,
                                                  const RunControl& control);

}  // namespace torivane
