/*
 * Scores every stock with a full history against all other stocks as forecasters, picks its best
 * candidate in each window and the group forecast of that window's top ranking, and gives it a
 * chance level pooled from rotated candidates. ScanMarket lays the scanned stocks side by side in
 * lane blocks and scores candidates in batches, block by block in parallel. Each block fills its
 * rows' real part through FillReal and gathers per-stock rotated maxima and hit sums into
 * RotatedStats. FillChance can only run once every block has finished, since its percentile pools
 * all stocks. ScanStocksPlain fills the same RotatedStats one PredictStock call at a time, drawing
 * the same shifts, so FillChance treats both paths alike.
 */
#include "predict/market_scan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "predict/batch_predictor.h"
#include "predict/chance_level.h"
#include "predict/predictor.h"

namespace torivane {

namespace {

// Also sizes the stack arrays r20, r100 and batch, which hold one batch of rotated scores per lane
// block.
constexpr int kBatch = 16;  // forecasting series per ScoreAgainstPicked call

// The row's real part: best forecasters and group forecasts from the unrotated scores.
void FillReal(const std::vector<const uint8_t*>& classes, int stock,
              const std::vector<CandidateScore>& scores, ScanRow& row) {
  const int total = static_cast<int>(classes.size());
  std::vector<uint8_t> block(static_cast<size_t>(kChanceGroupSize) * kSeriesDays);
  row.stock = stock;
  for (const bool longWindow : {false, true}) {
    const std::vector<uint8_t> hits = WindowHits(scores, longWindow);
    // The ranking holds at most kChanceGroupSize candidates with the best first; when it is empty
    // the window keeps its defaults (best -1, hits 0).
    const std::vector<int> order = RankByHits(hits.data(), total, stock, kChanceGroupSize);
    if (order.empty()) continue;
    // Packs the ranked candidates' classes back to back, so PredictStock scores them as one group
    // of order.size() series.
    for (size_t k = 0; k < order.size(); ++k)
      std::copy(classes[order[k]], classes[order[k]] + kSeriesDays,
                block.begin() + k * kSeriesDays);
    const Prediction group =
        PredictStock(classes[stock], block.data(), static_cast<int>(order.size()));
    // Each window keeps only the group fields of its own window, taken from the prediction over
    // its own ranking.
    if (longWindow) {
      row.best100 = order.front();
      row.hits100 = hits[order.front()];
      row.groupForecast100 = group.forecast100;
      row.groupHits100 = group.hits100;
    } else {
      row.best20 = order.front();
      row.hits20 = hits[order.front()];
      row.groupForecast20 = group.forecast20;
      row.groupHits20 = group.hits20;
    }
  }
}

// One scanned stock's scores under the rotations: its best rotated candidate per rotation
// and the sum and sum of squares of every rotated candidate's hits, per window.
struct RotatedStats {
  // Entries are added in rotation order.
  std::vector<int> best[2];  // [0] 20-day window, [1] 100-day window; one per rotation
  uint64_t sum[2] = {};
  uint64_t squares[2] = {};
  // Divides the sums in FillChance; 0 gives the stock level 0.
  uint64_t scores = 0;  // rotated candidates scored
};

// The chance levels of `rows` from their rotations pooled over all of them (see the header).
void FillChance(const std::vector<RotatedStats>& stats, std::vector<ScanRow>& rows) {
  for (const int w : {0, 1}) {
    std::vector<double> mean(rows.size(), 0.0), spread(rows.size(), 0.0);
    std::vector<double> pool;
    for (size_t k = 0; k < rows.size(); ++k) {
      const RotatedStats& st = stats[k];
      if (st.scores == 0) continue;
      const double n = static_cast<double>(st.scores);
      mean[k] = static_cast<double>(st.sum[w]) / n;
      // E[x^2] - mean^2 can fall just below 0 through rounding when all hits are equal, hence the
      // guard below.
      const double var = static_cast<double>(st.squares[w]) / n - mean[k] * mean[k];
      spread[k] = var > 0 ? std::sqrt(var) : 0.0;
      // A stock whose rotated candidates all score alike adds nothing to the tail's shape.
      if (spread[k] == 0) continue;
      for (const int b : st.best[w]) pool.push_back((b - mean[k]) / spread[k]);
    }
    double q = 0;
    if (!pool.empty()) {
      // For 3000 values: (285000 + 99) / 100 = 2850, so q is the 2850th smallest; for 7 values the
      // rank is 7, the largest.
      const size_t rank = (95 * pool.size() + 99) / 100;  // nearest rank, ceil(0.95 n)
      // Only the value at rank - 1 matters, so a partial selection does instead of a full sort.
      std::nth_element(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                       pool.end());
      q = pool[rank - 1];
    }
    for (size_t k = 0; k < rows.size(); ++k) {
      ScanRow& row = rows[k];
      // For example mean 52.3, spread 3.1 and q 2.0 give 58.5, which lround takes to 59; the clamp
      // keeps the level within the back-test's day count.
      const int level = stats[k].scores == 0
                            ? 0
                            : std::clamp(static_cast<int>(std::lround(mean[k] + q * spread[k])), 0,
                                         kBackTestDays);
      if (w == 0) {
        row.chance20 = level;
        row.above20 = row.best20 >= 0 && row.hits20 > level;
      } else {
        row.chance100 = level;
        row.above100 = row.best100 >= 0 && row.hits100 > level;
      }
    }
  }
}

}  // namespace

int ScanRotations(int scanned) {
  // An empty scan still runs one rotation.
  if (scanned <= 0) return 1;
  // Ceiling of kScanNullTarget / scanned: 3000 stocks give 1, 200 give 15, 100 give 30, which is
  // clamped to 19.
  return std::clamp((kScanNullTarget + scanned - 1) / scanned, 1, kScanMaxRotations);
}

// Checks days 0..kReadDays inclusive; any price of 0 or below counts as a missing day.
bool HasFullHistory(const int32_t* price) {
  for (int d = 0; d <= kReadDays; ++d)
    if (price[d] <= 0) return false;
  return true;
}

std::optional<std::vector<ScanRow>> ScanMarket(const std::vector<const uint8_t*>& classes,
                                               const std::vector<bool>& full, uint64_t seed,
                                               const RunControl& control, int rotations) {
  const int total = static_cast<int>(classes.size());
  std::vector<int> stocks;
  // A stock past the end of `full` is treated as not full.
  for (int i = 0; i < total; ++i)
    if (i < static_cast<int>(full.size()) && full[i]) stocks.push_back(i);

  // The scanned stocks side by side in lanes, and every candidate's rotated copies.
  LaneMajor lanes;
  {
    std::vector<const uint8_t*> scanned;
    for (const int i : stocks) scanned.push_back(classes[i]);
    TransposeSeries(scanned.data(), static_cast<int>(scanned.size()), nullptr, lanes);
  }
  const int count = static_cast<int>(stocks.size());
  if (rotations <= 0) rotations = ScanRotations(count);
  // Every rotation of every candidate is built once up front (rotations x total x kSeriesDays
  // bytes) and only read by the parallel blocks.
  std::vector<uint8_t> rotated(static_cast<size_t>(rotations) * total * kSeriesDays);
  for (int r = 0; r < rotations; ++r) {
    // The stream depends only on seed and r, and shifts are drawn in candidate order, as in
    // ScanStocksPlain.
    RotationRng rng = RotationStream(seed, r);
    for (int i = 0; i < total; ++i)
      RotateSeries(classes[i], rng.Shift(),
                   &rotated[(static_cast<size_t>(r) * total + i) * kSeriesDays]);
  }

  std::vector<ScanRow> rows(stocks.size());
  std::vector<RotatedStats> stats(stocks.size());
  const bool reporting = control.Reporting();
  // Only the calling thread reports, one count per scanned stock.
  int reported = 0;
  // `reported` only grows, so repeated or late calls never report a count twice.
  auto reportUpTo = [&](int upTo) {
    if (!reporting) return;
    for (; reported < upTo; ++reported)
      control.Report(
          reported + 1, count,
          "市場スキャン中 " + std::to_string(reported + 1) + " / " + std::to_string(count));
  };
  const bool ok = ParallelFor(
      lanes.Blocks(), control,
      [&](int b) {
        const int first = b * kLaneBlock;
        // The last block may be partial; lanes at or past width are scored but never stored.
        const int width = std::min(kLaneBlock, count - first);
        // Real scores, candidate-major: hits of candidate i for lane l at [i * 64 + l].
        std::vector<uint8_t> h20(static_cast<size_t>(total) * kLaneBlock);
        std::vector<uint8_t> h100(static_cast<size_t>(total) * kLaneBlock);
        for (int i = 0; i < total; i += kBatch) {
          const int n = std::min(kBatch, total - i);
          ScoreAgainstPicked(lanes, b, classes.data() + i, n,
                             &h20[static_cast<size_t>(i) * kLaneBlock],
                             &h100[static_cast<size_t>(i) * kLaneBlock]);
        }
        std::vector<CandidateScore> scores(static_cast<size_t>(total));
        for (int l = 0; l < width; ++l) {
          for (int i = 0; i < total; ++i) {
            scores[i].hits20 = h20[static_cast<size_t>(i) * kLaneBlock + l];
            scores[i].hits100 = h100[static_cast<size_t>(i) * kLaneBlock + l];
          }
          FillReal(classes, stocks[first + l], scores, rows[first + l]);
        }
        // Rotations: each lane's best hits and the sums of its candidates' hits, its own
        // stock left out (scored 0, which adds nothing to the sums).
        std::vector<int> laneOf(static_cast<size_t>(total), -1);
        // Candidate index to its lane in this block, -1 when it is not scanned here.
        for (int l = 0; l < width; ++l) laneOf[stocks[first + l]] = l;
        uint8_t r20[kBatch * kLaneBlock], r100[kBatch * kLaneBlock];
        const uint8_t* batch[kBatch];
        uint64_t sum20[kLaneBlock] = {}, sum100[kLaneBlock] = {};
        uint64_t sq20[kLaneBlock] = {}, sq100[kLaneBlock] = {};
        for (int r = 0; r < rotations; ++r) {
          // Reset each rotation: one best per rotation per lane.
          uint8_t m20[kLaneBlock] = {}, m100[kLaneBlock] = {};
          // Per rotation the sums fit 32 bits: at most total x 98 x 98.
          uint32_t s20[kLaneBlock] = {}, s100[kLaneBlock] = {};
          uint32_t q20[kLaneBlock] = {}, q100[kLaneBlock] = {};
          for (int i = 0; i < total; i += kBatch) {
            const int n = std::min(kBatch, total - i);
            for (int j = 0; j < n; ++j)
              batch[j] = &rotated[(static_cast<size_t>(r) * total + i + j) * kSeriesDays];
            ScoreAgainstPicked(lanes, b, batch, n, r20, r100);
            for (int j = 0; j < n; ++j) {
              uint8_t* a20 = r20 + j * kLaneBlock;
              uint8_t* a100 = r100 + j * kLaneBlock;
              const int own = laneOf[i + j];
              if (own >= 0) a20[own] = a100[own] = 0;
              for (int l = 0; l < kLaneBlock; ++l) {
                m20[l] = std::max(m20[l], a20[l]);
                m100[l] = std::max(m100[l], a100[l]);
                const uint32_t x20 = a20[l], x100 = a100[l];
                s20[l] += x20;
                s100[l] += x100;
                q20[l] += x20 * x20;
                q100[l] += x100 * x100;
              }
            }
          }
          for (int l = 0; l < width; ++l) {
            RotatedStats& st = stats[first + l];
            st.best[0].push_back(m20[l]);
            st.best[1].push_back(m100[l]);
            // The 32-bit sums of one rotation go into 64-bit totals over all rotations.
            sum20[l] += s20[l];
            sum100[l] += s100[l];
            sq20[l] += q20[l];
            sq100[l] += q100[l];
          }
        }
        for (int l = 0; l < width; ++l) {
          RotatedStats& st = stats[first + l];
          st.sum[0] = sum20[l];
          st.sum[1] = sum100[l];
          st.squares[0] = sq20[l];
          st.squares[1] = sq100[l];
          // Every rotation scores total - 1 candidates per lane, its own stock excluded.
          st.scores = static_cast<uint64_t>(rotations) * static_cast<uint64_t>(total - 1);
        }
      },
      [&](int n) { reportUpTo(std::min(count, n * kLaneBlock)); });
  // Cancellation discards every partial row.
  if (!ok) return std::nullopt;
  reportUpTo(count);  // the stocks the calling thread did not see finish
  FillChance(stats, rows);
  // Sorts by the 100-day margin over chance, falling; the stock index breaks ties, so the order is
  // fixed for equal margins.
  std::stable_sort(rows.begin(), rows.end(), [](const ScanRow& a, const ScanRow& b) {
    const int ma = a.hits100 - a.chance100;
    const int mb = b.hits100 - b.chance100;
    if (ma != mb) return ma > mb;
    return a.stock < b.stock;
  });
  return rows;
}

std::vector<ScanRow> ScanStocksPlain(const std::vector<const uint8_t*>& classes,
                                     const std::vector<int>& stocks, uint64_t seed, int rotations) {
  const int total = static_cast<int>(classes.size());
  if (rotations <= 0) rotations = ScanRotations(static_cast<int>(stocks.size()));
  // Shifts are drawn once per rotation and candidate, so every scanned stock sees the same
  // rotation r, as in ScanMarket.
  std::vector<std::vector<uint16_t>> shifts(static_cast<size_t>(rotations),
                                            std::vector<uint16_t>(static_cast<size_t>(total)));
  for (int r = 0; r < rotations; ++r) {
    RotationRng rng = RotationStream(seed, r);
    for (int i = 0; i < total; ++i) shifts[r][i] = rng.Shift();
  }
  std::vector<ScanRow> rows;
  std::vector<RotatedStats> stats;
  std::vector<CandidateScore> scores(static_cast<size_t>(total));
  uint8_t rotated[kSeriesDays];
  // r = -1 scores the unrotated classes; the scored stock itself is skipped and its entry left
  // untouched.
  auto score = [&](int stock, int r) {
    for (int i = 0; i < total; ++i) {
      if (i == stock) continue;
      const uint8_t* f = classes[i];
      if (r >= 0) {
        RotateSeries(classes[i], shifts[r][i], rotated);
        f = rotated;
      }
      // With a single forecaster, PredictStock gives that candidate's own back-test hits.
      const Prediction p = PredictStock(classes[stock], f, 1);
      scores[i] = {p.hits20, p.hits100, p.forecast20, p.forecast100};
    }
  };
  for (const int stock : stocks) {
    ScanRow row;
    score(stock, -1);
    FillReal(classes, stock, scores, row);
    RotatedStats st;
    for (int r = 0; r < rotations; ++r) {
      score(stock, r);
      // Starting at 0 matches ScanMarket's zeroed maxima, since hits are never negative.
      int best20 = 0, best100 = 0;
      for (int i = 0; i < total; ++i) {
        if (i == stock) continue;
        const int h20 = scores[i].hits20, h100 = scores[i].hits100;
        best20 = std::max(best20, h20);
        best100 = std::max(best100, h100);
        st.sum[0] += static_cast<uint64_t>(h20);
        st.sum[1] += static_cast<uint64_t>(h100);
        st.squares[0] += static_cast<uint64_t>(h20 * h20);
        st.squares[1] += static_cast<uint64_t>(h100 * h100);
        // After all rotations the count is rotations x (total - 1), the same as ScanMarket's.
        ++st.scores;
      }
      st.best[0].push_back(best20);
      st.best[1].push_back(best100);
    }
    rows.push_back(row);
    stats.push_back(std::move(st));
  }
  // Pools only the given stocks, so the levels match ScanMarket only when these are all the
  // scanned stocks.
  FillChance(stats, rows);
  return rows;
}

}  // namespace torivane
