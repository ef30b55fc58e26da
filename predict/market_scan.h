// Market scan: for every stock with a full history, its best forecaster in each window, the
// group forecast of its 20 best, and whether its best forecaster beats that stock's own
// chance level. The scan's mark (led by another, across the whole market) comes from the
// lead test (predict/lead_scan.h), not from this per-stock level.
//
// Full history: a price on every day whose class the back-test reads, i.e. days 0..199 of the
// gap-filled series (the class of day 198 compares days 198 and 199). Every other stock of
// the store is a candidate, as in a prediction run, whatever its history.
//
// Chance level: R rotations (see chance_level.h for the rotation), each rotating every
// candidate by its own random shift, shared by all scanned stocks. Under a rotation a stock's
// candidates lead it by no more than chance; its best hit count among them is one draw of the
// best-by-chance. One stock's few rotated bests cannot place its 95th percentile, so the
// rotations are pooled over the market, as the lead test pools its rotated maxima: each
// stock's rotated bests are standardised by the mean and spread of all its rotated
// candidates' hits (R x (stocks - 1) scores, which fix them closely), and the nearest-rank 95th
// percentile q of every scanned stock's standardised bests (about kScanNullTarget values)
// gives each stock its own level, mean + q x spread rounded to a whole hit count. The level
// thus follows the stock (how many hits its classes let any forecaster reach, and how widely
// they spread); the pool gives only the shape of the best's tail above them. A stock's best
// forecaster beats chance in a window when its hits are strictly above its level: under no
// lead that happens with chance about 5 %. The pool is what makes this cheap: about
// kScanNullTarget rotated bests in all are one rotation of a market of thousands,
// while 19 rotations of each stock's own would cost 19 full scorings of the market.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/run_control.h"

namespace torivane {

inline constexpr int kScanNullTarget = 3000;  // pooled rotated bests the rotations aim at
inline constexpr int kScanMaxRotations = 19;

// Rotations that give about kScanNullTarget pooled bests for `scanned` stocks (1 to 19).
int ScanRotations(int scanned);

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
  int chance20 = 0;  // best-by-chance level (95th percentile of rotated bests, pooled)
  int chance100 = 0;
  bool above20 = false;  // hits20 > chance20 (this stock alone, 5 %)
  bool above100 = false;
};

// Whether a gap-filled price series (250 prices, day 0 newest) has the full history above.
bool HasFullHistory(const int32_t* price);

// Scans the stocks i with full[i] true against all other stocks of `classes`, with
// `rotations` rotations for the chance level (0: ScanRotations of the scanned count). Rows come
// sorted by hits100 - chance100 (falling), then stock index. Runs on all cores; reports the
// count n / N with "市場スキャン中 n / N" per finished stock from the calling thread, polls
// control.Cancelled() and gives nullopt when cancelled.
std::optional<std::vector<ScanRow>> ScanMarket(const std::vector<const uint8_t*>& classes,
                                               const std::vector<bool>& full, uint64_t seed,
                                               const RunControl& control, int rotations = 0);

// The same rows the plain way for the stocks `stocks` (unsorted, in the given order): a full
// prediction-run scoring per stock and per rotation with PredictStock one candidate at a
// time, on the calling thread. The reference for tests and benchmarks. The chance levels
// pool the rotations of `stocks` alone, so they equal ScanMarket's when `stocks` are all the
// scanned stocks; the rotations are `rotations` (0: ScanRotations of the stocks' count).
std::vector<ScanRow> ScanStocksPlain(const std::vector<const uint8_t*>& classes,
                                     const std::vector<int>& stocks, uint64_t seed,
                                     int rotations = 0);

}  // namespace torivane
