// The prediction run: every other stock of the store scored as a forecaster of the picked
// stock, two rankings (20-day and 100-day hit rate), two group forecasts over the 20 best
// of each ranking, and the 44 lines of cresult.dat.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/predictor.h"

namespace torivane {

enum class PredictionStatus {
  kDone,       // cresult.dat written
  kSkipped,    // the picked stock's code reads as an integer below 1: nothing happens
  kCancelled,  // the cancel flag was seen: nothing written
};

struct PredictionOutcome {
  PredictionStatus status = PredictionStatus::kSkipped;
  std::string statusText;  // LocalTimestampText() + " 計算完了" when kDone, else empty
};

inline constexpr int kGroupSize = 20;         // forecasting stocks per group call and list
inline constexpr int kResultLineCount = 44;   // lines of cresult.dat

// Path of the result file under the data folder.
std::filesystem::path ResultFilePath(const std::filesystem::path& baseDir);

// "予想計算中 n / total" (n counts stocks from 1; the total includes the picked stock).
std::string ProgressText(int n, int total);

// True when the picked stock's code (field 0 of its stock-list line) reads as an integer of
// at least 1, so a run goes ahead. Throws std::runtime_error when no stock is chosen
// (pickedIndex outside the list).
bool PickedStockRunnable(const Lines& codeList, int pickedIndex);

// Which ranking a stock order is for.
enum class RankingWindow { k20, k100 };

// Where a newcomer goes among rows of the same hit rate under the ranking's insertion rule:
// true when `rate`, widened to double, is greater than the number its hit-rate text reads
// as (the newcomer goes before its equals, so they stand in falling stock index); false
// when it goes after them (rising stock index).
bool GoesBeforeEquals(float rate);

// The hit counts (out of 98) whose rate goes before its equals, derived as above.
std::vector<int> HitCountsBeforeEquals();

// Every stock index except `pickedIndex`, in the order the insertion rule gives the ranking
// of `window`: falling rate, equal rates ordered as GoesBeforeEquals says. `scores[i]` is
// stock i's single-series prediction; the entry at `pickedIndex` is ignored.
std::vector<int> RankStocks(const std::vector<Prediction>& scores, int pickedIndex,
                            RankingWindow window);

// The five leading fields of a forecaster row: "index;;rate20;;rate100;;forecast20;;forecast100".
std::string RowText(int stockIndex, const Prediction& score);

// Scores every stock of `classes` (one 250-byte class series per stock index) against the
// picked one on all cores. Entry `pickedIndex` is left at its default. Progress texts for
// each stock go to control.Report in rising stock order from the calling thread; returns
// nullopt when the run was cancelled.
std::optional<std::vector<Prediction>> ScoreStocks(const std::vector<const uint8_t*>& classes,
                                                   int pickedIndex, const RunControl& control);

// The 44 result lines from the loaded store, without writing anything. Returns nullopt when
// the picked code is below 1 or the run was cancelled. Throws std::runtime_error with a text
// for the user when no stock is chosen, the day list is empty or the store holds fewer than
// 21 stocks.
std::optional<Lines> BuildPredictionLines(const std::filesystem::path& baseDir,
                                          const Lines& codeList, const Lines& dateList,
                                          int pickedIndex, const RunControl& control);

// The whole run: loads stock.dat once, scores every other stock, ranks, forms the two group
// forecasts and replaces baseDir/cresult.dat atomically (a failed save leaves the previous
// file whole). Progress via control.Report with "予想計算中 n / N" texts; polls
// control.Cancelled() (a cancelled run writes nothing). Throws std::runtime_error as
// BuildPredictionLines does, and when the result file cannot be written.
PredictionOutcome RunPrediction(const std::filesystem::path& baseDir, const Lines& codeList,
                                const Lines& dateList, int pickedIndex, const RunControl& control);

}  // namespace torivane
