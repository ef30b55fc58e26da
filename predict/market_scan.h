// Market scan: for every stock with a full history, its best forecaster in each window, the
// group forecast of its 20 best, and whether its best forecaster beats that stock's own
// chance level. The scan's mark (led by another, across the whole market) comes from the
// lead test (predict/lead_scan.h), not from this per-stock level.
//
// Full history: a price on every day whose class the back-test reads, i.e. days 0..199 of the
// gap-filled series (the class of day 198 compares days 198 and 199). Every other stock of
// the store is a candidate, as in a prediction run, whatever its history.
//
// Chance test: kScanRotations rotations (see chance_level.h for the rotation), each rotating
// every candidate by its own random shift; a stock's best forecaster beats chance in a window
// when its hit count is strictly above the nearest-rank 95th percentile of the rotations'
// best hit counts. With 19 rotations that percentile is the greatest of the 19, and this
// is the classic Monte Carlo test at the 5 % level: when no candidate leads the stock, the
// real best is one more exchangeable draw among 20, so it is the strict greatest with
// chance at most 1 / 20 (ties only lower it). More rotations would not change the level,
// only sharpen the threshold slightly (a stock with a planted leader beats 19 rotations by
// many hits), while each one costs a full scoring of the market per stock. The rotations
// are drawn once per scan and shared by all stocks: each stock's test still sees fresh,
// independent shifts for every candidate and rotation; the tests of different stocks are
// merely not independent of each other.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/run_control.h"

namespace torivane {

inline constexpr int kScanRotations = 19;

struct ScanRow {
  int stock = 0;    // stock index
  int best20 = -1;  // best forecaster's stock index, 20-day window (-1: no candidate)
  int hits20 = 0;   // its hits (HitRate gives the rate)
  int best100 = -1;
  int hits100 = 0;
  uint8_t groupForecast20 = 1;   // next-day forecast of the 20 best of the 20-day ranking
  uint8_t groupForecast100 = 1;  // of the 100-day ranking
  int groupHits20 = 0;           // the group's back-test hits
  int groupHits100 = 0;
  int chance20 = 0;  // best-by-chance level (95th percentile of rotated bests)
  int chance100 = 0;
  bool above20 = false;  // hits20 > chance20 (this stock alone, 5 %)
  bool above100 = false;
};

// Whether a gap-filled price series (250 prices, day 0 newest) has the full history above.
bool HasFullHistory(const int32_t* price);

// Scans the stocks i with full[i] true against all other stocks of `classes`. Rows come
// sorted by hits100 - chance100 (falling), then stock index. Runs on all cores; reports the
// count n / N with "市場スキャン中 n / N" per finished stock from the calling thread, polls
// control.Cancelled() and gives nullopt when cancelled.
std::optional<std::vector<ScanRow>> ScanMarket(const std::vector<const uint8_t*>& classes,
                                               const std::vector<bool>& full, uint64_t seed,
                                               const RunControl& control,
                                               int rotations = kScanRotations);

// The same rows the plain way for the stocks `stocks` (unsorted, in the given order): a full
// prediction-run scoring per stock and per rotation with PredictStock one candidate at a
// time, on the calling thread. The reference for tests and benchmarks.
std::vector<ScanRow> ScanStocksPlain(const std::vector<const uint8_t*>& classes,
                                     const std::vector<int>& stocks, uint64_t seed,
                                     int rotations = kScanRotations);

}  // namespace torivane
