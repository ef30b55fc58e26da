// Chance level of a prediction run: how many back-test hits the best, the 20th best and the
// group of the 20 best forecasters reach by luck alone.
//
// Every candidate series is rotated by a random offset and the rotated candidates are
// scored and ranked as a real run scores and ranks them. Rotation keeps each series' own
// pattern and mix of classes but breaks any lead it has on the picked stock.
//
// Rotation: the back-test reads days 0..198 of a forecasting series (kReadDays). A rotated
// series reads, on day d (0..198), the original's day (d + shift) mod 199; days 199..249 are
// never read. The shift is drawn uniformly from kMinShift..198 - kMinShift + 1, i.e. the
// series is moved at least kMinShift days either way, afresh for every candidate and
// rotation. The picked series is never rotated.
//
// Level of a prediction's figures: a user reads both lists, so each list's mark may come by
// luck at most half as often as one list alone could: each list's level is the 97.5th
// percentile of its rotations (ChancePercentile), and a stock that no one leads shows a ○ in
// either list with chance at most 5 %. The level is the value at rank ceil(0.975 (R + 1)) in
// rising order (at most R): under no lead the real count is one more exchangeable draw
// beside the R rotated ones, and it lies above that rank's value with chance at most
// (R + 1 - rank) / (R + 1), which is 5 / 201 < 2.5 % for R = 200.
//
// Percentile: the 95th percentile of R values is the nearest-rank one, the value at rank
// ceil(0.95 R) in rising order: the smallest value that at least 95 % of the rotations do
// not exceed. A real hit count strictly above it is "above chance". With R = 19 it is the
// greatest of the 19 values, so under no lead a real count passes with chance at most
// 1 / 20 (the real run is then one more exchangeable draw).
//
// Random numbers: splitmix64 (base/splitmix64.h), the same on every platform; rotation r of a run
// draws its shifts from its own stream, so the figures do not depend on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/run_control.h"
#include "base/splitmix64.h"
#include "predict/batch_predictor.h"

namespace torivane {

inline constexpr int kChanceRotations = 200;
inline constexpr int kMinShift = 5;
inline constexpr int kChanceGroupSize = 20;

// The random stream of one rotation: splitmix64 with the rotation shifts drawn from it.
class RotationRng : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // A rotation shift, uniform in kMinShift..kReadDays - kMinShift.
  uint16_t Shift() {
    constexpr uint64_t kChoices = kReadDays - 2 * kMinShift + 1;
    return static_cast<uint16_t>(kMinShift + Next() % kChoices);
  }
};

// The random stream of rotation `rotation` under `seed`.
RotationRng RotationStream(uint64_t seed, int rotation);

// Nearest-rank 95th percentile as defined above; 0 for no values.
int Percentile95(std::vector<int> values);
// The level of one list of a prediction, as defined above; 0 for no values.
int ChancePercentile(std::vector<int> values);

// Series indices in the order of a real ranking by the hit counts `hits` (one per index):
// falling count, equal counts in falling index when such a count's rate goes before its
// equals and rising index otherwise (as RankStocks orders them). `skip` (or -1) is left
// out; only the first `limit` of the order are returned.
std::vector<int> RankByHits(const uint8_t* hits, int count, int skip, int limit);

// Hit counts in the score array `scores` for one window (true: 100-day).
std::vector<uint8_t> WindowHits(const std::vector<CandidateScore>& scores, bool longWindow);

struct WindowChance {
  int best = 0;       // ChancePercentile of the best rotated candidate's hits
  int twentieth = 0;  // of the 20th best's (of the last one when fewer candidates)
  int group = 0;      // of the group forecast's hits over the 20 best
};

// Reports rotations done as n / R with the text "偶然水準計算中 n / R", each count at most once
// and only as it rises; nothing when the control does not take reports.
class ChanceProgress {
 public:
  ChanceProgress(const RunControl& control, int rotations)
      : control_(control), rotations_(rotations), reporting_(control.Reporting()) {}
  void operator()(int n);
  int reported() const { return reported_; }

 private:
  const RunControl& control_;
  int rotations_;
  bool reporting_;
  int reported_ = 0;
};

struct ChanceLevel {
  WindowChance w20;
  WindowChance w100;
  int rotations = 0;
};

// Per-rotation figures, for tests and diagnostics.
struct RotationFigures {
  WindowChance w20;
  WindowChance w100;
};

// The chance level for the picked stock `pickedIndex` of `classes` (one 250-class series
// per stock), every other stock a candidate, over `rotations` rotations seeded by `seed`
// (the caller derives it from the picked code and the newest date). Runs on all cores;
// reports the count n / R with "偶然水準計算中 n / R" through control from the calling thread
// (R / R last, once all are done) and polls control.Cancelled(); nullopt when cancelled.
// `perRotation`, when given, receives each rotation's figures. With `groups` false the group
// figures are left at 0 (they cost two group scorings per rotation).
std::optional<ChanceLevel> ComputeChanceLevel(const std::vector<const uint8_t*>& classes,
                                              int pickedIndex, uint64_t seed,
                                              const RunControl& control,
                                              int rotations = kChanceRotations,
                                              std::vector<RotationFigures>* perRotation = nullptr,
                                              bool groups = true);

// The same figures the plain way: every rotated candidate rotated by RotateSeries and scored
// by PredictStock one at a time, on the calling thread. The reference for tests and the
// comparison in benchmarks.
ChanceLevel ComputeChanceLevelPlain(const std::vector<const uint8_t*>& classes, int pickedIndex,
                                    uint64_t seed, int rotations = kChanceRotations,
                                    std::vector<RotationFigures>* perRotation = nullptr);

}  // namespace torivane
