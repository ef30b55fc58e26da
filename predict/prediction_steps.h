// The steps of the prediction run, shared with the chance level (which checks the picked stock
// and ranks as the run does) and open to tests and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "predict/prediction_run.h"
#include "predict/predictor.h"
#include "predict/result_file.h"
#include "predict/track_record.h"
#include "store/series.h"

namespace torivane {

// "予想計算中 n / total" (n counts stocks from 1; the total includes the picked stock).
std::string ProgressText(int n, int total);

// True when the picked stock's code reads as a decimal number of at least 1, so a run goes
// ahead. Throws std::runtime_error when no stock is chosen (pickedIndex outside the list).
bool PickedStockRunnable(const StockList& stocks, int pickedIndex);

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
// stock i's single-series prediction; the entry at `pickedIndex` is ignored. With `limit`
// given, only the first `limit` of that order (the ranking's rows), found without ordering
// the rest.
std::vector<int> RankStocks(const std::vector<Prediction>& scores, int pickedIndex,
                            RankingWindow window, int limit = -1);

// A ranking row of the result file for stock `stockIndex` with its score.
ResultRow MakeResultRow(int stockIndex, const Prediction& score, const StockEntry& stock);

// Scores every stock of `classes` (one 250-byte class series per stock index) against the
// picked one on all cores. Entry `pickedIndex` is left at its default. Progress texts for
// each stock go to control.Report in rising stock order from the calling thread; returns
// nullopt when the run was cancelled.
std::optional<std::vector<Prediction>> ScoreStocks(const std::vector<const uint8_t*>& classes,
                                                   int pickedIndex, const RunControl& control);

// The result from the loaded store, without writing anything. Returns nullopt when the
// picked code is below 1 or the run was cancelled. Throws as RunPrediction does.
std::optional<ResultFile> BuildResult(const std::filesystem::path& baseDir, const StockList& stocks,
                                      const Lines& days, int pickedIndex,
                                      const RunControl& control);

// The same from a store already read (LoadStoreSeries with `stocks` and `days`).
std::optional<ResultFile> BuildResult(const StoreSeries& store, const StockList& stocks,
                                      const Lines& days, int pickedIndex,
                                      const RunControl& control);

// The walk-forward record of the run (predict/track_record.h) from the store in baseDir,
// read as one checked store with the record's longer history, then ComputeTrackRows.
std::optional<TrackRows> BuildTrackRows(const std::filesystem::path& baseDir,
                                        const StockList& stocks, const Lines& days, int pickedIndex,
                                        const RunControl& control);
// The same from a store already read with TrackRawDays() days of raw prices.
std::optional<TrackRows> BuildTrackRows(const StoreSeries& store, const StockList& stocks,
                                        const Lines& days, int pickedIndex,
                                        const RunControl& control);

}  // namespace torivane
