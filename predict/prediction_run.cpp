#include "predict/prediction_steps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/clock_text.h"
#include "base/file_io.h"
#include "base/record.h"
#include "predict/batch_predictor.h"
#include "predict/chance_file.h"
#include "predict/hitrate.h"
#include "predict/run_store.h"
#include "predict/track_record.h"
#include "store/series.h"

namespace torivane {

namespace {

// Where a newcomer of each hit count goes among its equals; the single-series scores of a
// run only ever take these 99 rates.
struct TieRule {
  std::array<float, kBackTestDays + 1> rate{};
  std::array<bool, kBackTestDays + 1> before{};
};

const TieRule& TieRules() {
  static const TieRule rules = [] {
    TieRule r;
    for (int h = 0; h <= kBackTestDays; ++h) {
      r.rate[h] = HitRate(h);
      r.before[h] = GoesBeforeEquals(r.rate[h]);
    }
    return r;
  }();
  return rules;
}

bool BeforeEqualsCached(float rate) {
  const TieRule& rules = TieRules();
  const long h = std::lround(static_cast<double>(rate) * kBackTestDays / 100.0);
  if (h >= 0 && h <= kBackTestDays && rules.rate[h] == rate) return rules.before[h];
  return GoesBeforeEquals(rate);  // not a single-series rate; decide it directly
}

}  // namespace

std::string ProgressText(int n, int total) {
  return "予想計算中 " + std::to_string(n) + " / " + std::to_string(total);
}

bool PickedStockRunnable(const StockList& stocks, int pickedIndex) {
  if (pickedIndex < 0 || static_cast<size_t>(pickedIndex) >= stocks.size()) {
    throw std::runtime_error("銘柄が選択されていません。予想する銘柄を選んでください");
  }
  const std::optional<int64_t> code = ParseStockCode(stocks[pickedIndex].code);
  return code && *code >= 1;
}

bool GoesBeforeEquals(float rate) {
  return static_cast<double>(rate) > ReadDecimal(HitRateText(rate));
}

std::vector<int> HitCountsBeforeEquals() {
  std::vector<int> hits;
  for (int h = 0; h <= kBackTestDays; ++h)
    if (TieRules().before[h]) hits.push_back(h);
  return hits;
}

// The insertion rule puts a newcomer before the first row whose rate text reads as less
// than the newcomer's rate. A hit-rate text holds 15 significant digits, so it reads back
// within a relative 5e-15 of its rate, far closer than two distinct single-precision rates
// ever lie (relative 6e-8). Hence a newcomer goes after every row of a higher rate and
// before every row of a lower one; among rows of its own rate it goes first exactly when
// its rate is greater than its own text's value (GoesBeforeEquals), and last otherwise.
// Inserting the stocks in rising index therefore yields: falling rate, and within one
// rate falling index when it goes before its equals, rising index when it goes after.
std::vector<int> RankStocks(const std::vector<Prediction>& scores, int pickedIndex,
                            RankingWindow window, int limit) {
  struct Key {
    float rate;
    bool before;
    int index;
  };
  std::vector<Key> keys;
  keys.reserve(scores.size());
  for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
    if (i == pickedIndex) continue;
    const float rate = window == RankingWindow::k20 ? scores[i].rate20 : scores[i].rate100;
    keys.push_back({rate, BeforeEqualsCached(rate), i});
  }
  // Equal rates share `before`, and indices differ: the order is total, so the first rows
  // of a partial sort are those of a whole one.
  auto comesFirst = [](const Key& a, const Key& b) {
    if (a.rate != b.rate) return a.rate > b.rate;
    return a.before ? a.index > b.index : a.index < b.index;
  };
  if (limit >= 0 && static_cast<size_t>(limit) < keys.size()) {
    std::partial_sort(keys.begin(), keys.begin() + limit, keys.end(), comesFirst);
    keys.resize(static_cast<size_t>(limit));
  } else {
    std::sort(keys.begin(), keys.end(), comesFirst);
  }
  std::vector<int> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

ResultRow MakeResultRow(int stockIndex, const Prediction& score, const StockEntry& stock) {
  return {std::to_string(stockIndex),
          HitRateText(score.rate20),
          HitRateText(score.rate100),
          std::to_string(score.forecast20),
          std::to_string(score.forecast100),
          stock,
          score.hits20,
          score.hits100};
}

std::optional<std::vector<Prediction>> ScoreStocks(const std::vector<const uint8_t*>& classes,
                                                   int pickedIndex, const RunControl& control) {
  const int total = static_cast<int>(classes.size());
  std::vector<Prediction> scores(total);
  const uint8_t* picked = classes.at(pickedIndex);

  // Stocks are handed out in chunks of rising index; the calling thread reports the
  // progress texts of each finished chunk as soon as every chunk before it is done.
  constexpr int kChunk = 64;
  const int chunks = (total + kChunk - 1) / kChunk;
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[chunks]);
  for (int c = 0; c < chunks; ++c) done[c].store(false, std::memory_order_relaxed);

  int reportedChunks = 0;
  const bool reporting = control.Reporting();
  auto reportFinished = [&] {
    while (reportedChunks < chunks && done[reportedChunks].load(std::memory_order_acquire)) {
      const int end = std::min(total, (reportedChunks + 1) * kChunk);
      if (reporting) {
        for (int i = reportedChunks * kChunk; i < end; ++i)
          if (i != pickedIndex) control.Report(i + 1, total, ProgressText(i + 1, total));
      }
      ++reportedChunks;
    }
  };

  // The series side by side in vector lanes, one block of them per chunk: the batch scorer
  // gives each the counts PredictStock(picked, series, 1) gives.
  static_assert(kChunk == kLaneBlock);
  LaneMajor lanes;
  TransposeSeries(classes.data(), total, nullptr, lanes);
  std::vector<CandidateScore> counts(static_cast<size_t>(total));
  const bool finished = ParallelFor(
      chunks, control,
      [&](int c) {
        ScoreBlocks(picked, lanes, c, c + 1, counts.data());
        const int end = std::min(total, (c + 1) * kChunk);
        for (int i = c * kChunk; i < end; ++i) {
          if (i == pickedIndex) continue;
          const CandidateScore& k = counts[static_cast<size_t>(i)];
          scores[i] = {HitRate(k.hits20), HitRate(k.hits100), k.forecast20,
                       k.forecast100,     k.hits20,           k.hits100};
        }
        done[c].store(true, std::memory_order_release);
      },
      [&](int) { reportFinished(); });
  if (!finished) return std::nullopt;
  reportFinished();
  return scores;
}

std::optional<ResultFile> BuildResult(const std::filesystem::path& baseDir, const StockList& stocks,
                                      const Lines& days, int pickedIndex,
                                      const RunControl& control) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return std::nullopt;
  CheckStoreScorable(stocks, days, "予想計算");
  return BuildResult(LoadStoreSeries(baseDir, stocks, days), stocks, days, pickedIndex, control);
}

std::optional<ResultFile> BuildResult(const StoreSeries& store, const StockList& stocks,
                                      const Lines& days, int pickedIndex,
                                      const RunControl& control) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return std::nullopt;
  CheckStoreScorable(stocks, days, "予想計算");
  const std::vector<const uint8_t*>& classes = store.classes;

  const std::optional<std::vector<Prediction>> scores = ScoreStocks(classes, pickedIndex, control);
  if (!scores) return std::nullopt;

  ResultFile result;
  result.picked = stocks[pickedIndex];
  result.newestDay = days[0];
  std::vector<uint8_t> block(static_cast<size_t>(kRankingRows) * kSeriesDays);
  for (const RankingWindow window : {RankingWindow::k20, RankingWindow::k100}) {
    ResultRanking& ranking = window == RankingWindow::k20 ? result.ranking20 : result.ranking100;
    const std::vector<int> order = RankStocks(*scores, pickedIndex, window, kRankingRows);
    for (int k = 0; k < kRankingRows; ++k) {
      const int s = order[k];
      ranking.rows.push_back(MakeResultRow(s, (*scores)[s], stocks[s]));
      std::copy(classes[s], classes[s] + kSeriesDays, block.begin() + k * kSeriesDays);
    }
    const Prediction group = PredictStock(classes[pickedIndex], block.data(), kRankingRows);
    const int forecast = window == RankingWindow::k20 ? group.forecast20 : group.forecast100;
    ranking.group = {std::to_string(forecast), HitRateText(group.rate20),
                     HitRateText(group.rate100), group.hits20, group.hits100};
  }
  return result;
}

PredictionOutcome RunPrediction(const std::filesystem::path& baseDir, const StockList& stocks,
                                const Lines& days, int pickedIndex, const RunControl& control,
                                StoreSeries* storeRead,
                                const std::function<void(const StoreSeries&)>& onRead) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return {PredictionStatus::kSkipped, {}};
  CheckStoreScorable(stocks, days, "予想計算");
  // One checked read of one store gives the ranking and the record's longer history, so
  // both describe the same prices even when another program replaces the store meanwhile.
  StoreSeries store = LoadStoreSeries(baseDir, stocks, days, TrackRawDays());
  if (onRead) onRead(store);
  const std::optional<ResultFile> result = BuildResult(store, stocks, days, pickedIndex, control);
  if (!result || control.Cancelled()) return {PredictionStatus::kCancelled, {}};
  const std::optional<TrackRows> track = BuildTrackRows(store, stocks, days, pickedIndex, control);
  if (!track || control.Cancelled()) return {PredictionStatus::kCancelled, {}};
  // Temporaries of result files whose writers were killed before renaming them into place.
  RemoveStaleTemporaries(ResultFilePath(baseDir));
  try {
    SaveResultFile(baseDir, *result);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("結果ファイルを保存できません: ") + e.what());
  }
  PredictionOutcome outcome{PredictionStatus::kDone, LocalTimestampText() + " 計算完了",
                            ShortHistoryWarning(static_cast<int>(days.size()))};
  // The record is tied to the result as saved; a record that cannot be saved leaves the
  // result standing (an older record no longer matches it and is not shown).
  try {
    RemoveStaleTemporaries(TrackFilePath(baseDir));
    TrackFile file{result->picked.code,
                   result->newestDay,
                   ResultLinesHash(LoadLines(ResultFilePath(baseDir))),
                   static_cast<int>(days.size()),
                   track->rows20,
                   track->rows100};
    SaveTrackFile(baseDir, file);
  } catch (const std::exception& e) {
    if (!outcome.warning.empty()) outcome.warning += "\n";
    outcome.warning += std::string("実績ファイルを保存できません: ") + e.what();
  }
  if (storeRead) *storeRead = std::move(store);
  return outcome;
}

std::optional<TrackRows> BuildTrackRows(const std::filesystem::path& baseDir,
                                        const StockList& stocks, const Lines& days, int pickedIndex,
                                        const RunControl& control) {
  return BuildTrackRows(LoadStoreSeries(baseDir, stocks, days, TrackRawDays()), stocks, days,
                        pickedIndex, control);
}

std::optional<TrackRows> BuildTrackRows(const StoreSeries& store, const StockList& stocks,
                                        const Lines& days, int pickedIndex,
                                        const RunControl& control) {
  if (store.rawDays != TrackRawDays()) {
    throw std::logic_error("BuildTrackRows: the store was read without the record's history");
  }
  return ComputeTrackRows(store.raw, stocks, days, pickedIndex, control, store.longClasses);
}

std::string ShortHistoryWarning(int days) {
  if (days >= kHistoryDaysNeeded) return {};
  return "注意: 保存データは " + std::to_string(days) +
         " 日分しかありません。的中率を正しく検証するには " + std::to_string(kHistoryDaysNeeded) +
         " 日分 (学習 " + std::to_string(kLongWindow) + " 日 + 検証 " +
         std::to_string(kBackTestDays) + " 日 + 1 日) が必要です。結果は参考程度にしてください";
}

}  // namespace torivane
