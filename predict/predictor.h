// The vote predictor: how well forecasting stocks' moves foretell the picked stock's
// direction on the next trading day, over a 98-day back-test with 20- and 100-day windows.
#pragma once

#include <cstdint>

#include "store/store_files.h"

namespace torivane {

inline constexpr int kBackTestDays = 98;  // back-test steps, the newest trading days
inline constexpr int kShortWindow = 20;   // learning days of the short window
inline constexpr int kLongWindow = 100;   // learning days of the long window

struct Prediction {
  float rate20 = 0;   // hit rate in percent, 20-day window: HitRate(hits20)
  float rate100 = 0;  // hit rate in percent, 100-day window: HitRate(hits100)
  uint8_t forecast20 = 1;
  uint8_t forecast100 = 1;
  uint8_t hits20 = 0;  // back-test hits (0..98) behind rate20
  uint8_t hits100 = 0;
};

// Whether a forecast class (1..4) has the direction of the actual class: 1-2 fall, 3-4 rise;
// an actual class 0 has no direction and is never a hit. The rule every hit count follows.
inline bool ForecastHit(uint8_t forecast, uint8_t actual) {
  if (actual == 0) return false;
  return (forecast <= 2) == (actual <= 2);
}

// The class with the greatest count among classes 1..4, the lowest one on a tie: the
// forecast of a count table's column.
inline uint8_t Vote(int c1, int c2, int c3, int c4) {
  if (c1 >= c2 && c1 >= c3 && c1 >= c4) return 1;
  if (c2 >= c3 && c2 >= c4) return 2;
  if (c3 >= c4) return 3;
  return 4;
}

// picked: 250 classes; block: count series of 250 classes one after the other. Every class
// read is 0..4, as LoadSeries gives them; count <= 0 means no forecasting series.
void PredictStock(const uint8_t* picked, const uint8_t* block, int count, float& rate20,
                  float& rate100, uint8_t& forecast20, uint8_t& forecast100);
Prediction PredictStock(const uint8_t* picked, const uint8_t* block, int count);

// The straightforward version, step by step as the rule reads; the reference for tests.
Prediction PredictStockLiteral(const uint8_t* picked, const uint8_t* block, int count);

// The back-test hits of one forecasting series for the picked series as it stood k days
// earlier, k = 0..shifts, in one pass over a back-test of 98 + shifts steps: hits20[k] and
// hits100[k] (each array of shifts + 1 counts) are the hit counts behind the rates of
// PredictStock(picked + k, series + k, 1). Reads picked days 0..197 + shifts and series days
// 0..198 + shifts.
void ShiftedHitCounts(const uint8_t* picked, const uint8_t* series, int shifts, uint8_t* hits20,
                      uint8_t* hits100);

// Nearest single-precision value to 100 * hits / 98.
float HitRate(int hits);

}  // namespace torivane
