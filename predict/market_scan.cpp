#include "predict/market_scan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "predict/batch_predictor.h"
#include "predict/chance_level.h"
#include "predict/predictor.h"

namespace torivane {

namespace {

constexpr int kBatch = 16;  // forecasting series per ScoreAgainstPicked call

int BestHits(const std::vector<CandidateScore>& scores, int skip, bool longWindow) {
  int best = 0;
  for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
    if (i == skip) continue;
    best = std::max<int>(best, longWindow ? scores[i].hits100 : scores[i].hits20);
  }
  return best;
}

// The row's real part: best forecasters and group forecasts from the unrotated scores.
void FillReal(const std::vector<const uint8_t*>& classes, int stock,
              const std::vector<CandidateScore>& scores, ScanRow& row) {
  const int total = static_cast<int>(classes.size());
  std::vector<uint8_t> block(static_cast<size_t>(kChanceGroupSize) * kSeriesDays);
  row.stock = stock;
  for (const bool longWindow : {false, true}) {
    const std::vector<uint8_t> hits = WindowHits(scores, longWindow);
    const std::vector<int> order = RankByHits(hits.data(), total, stock, kChanceGroupSize);
    if (order.empty()) continue;
    for (size_t k = 0; k < order.size(); ++k)
      std::copy(classes[order[k]], classes[order[k]] + kSeriesDays,
                block.begin() + k * kSeriesDays);
    const Prediction group =
        PredictStock(classes[stock], block.data(), static_cast<int>(order.size()));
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

void FillChance(const std::vector<int>& best20, const std::vector<int>& best100, ScanRow& row) {
  row.chance20 = Percentile95(best20);
  row.chance100 = Percentile95(best100);
  row.above20 = row.best20 >= 0 && row.hits20 > row.chance20;
  row.above100 = row.best100 >= 0 && row.hits100 > row.chance100;
}

}  // namespace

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
  for (int i = 0; i < total; ++i)
    if (i < static_cast<int>(full.size()) && full[i]) stocks.push_back(i);

  // The scanned stocks side by side in lanes, and every candidate's rotated copies.
  LaneMajor lanes;
  {
    std::vector<const uint8_t*> scanned;
    for (const int i : stocks) scanned.push_back(classes[i]);
    TransposeSeries(scanned.data(), static_cast<int>(scanned.size()), nullptr, lanes);
  }
  rotations = std::max(rotations, 0);
  std::vector<uint8_t> rotated(static_cast<size_t>(rotations) * total * kSeriesDays);
  for (int r = 0; r < rotations; ++r) {
    RotationRng rng = RotationStream(seed, r);
    for (int i = 0; i < total; ++i)
      RotateSeries(classes[i], rng.Shift(),
                   &rotated[(static_cast<size_t>(r) * total + i) * kSeriesDays]);
  }

  const int count = static_cast<int>(stocks.size());
  std::vector<ScanRow> rows(stocks.size());
  const bool reporting = control.Reporting();
  // Only the calling thread reports, one count per scanned stock.
  int reported = 0;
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
        // Rotations: each lane's best hits, its own stock left out.
        std::vector<int> laneOf(static_cast<size_t>(total), -1);
        for (int l = 0; l < width; ++l) laneOf[stocks[first + l]] = l;
        std::vector<std::vector<int>> best20(static_cast<size_t>(width)),
            best100(static_cast<size_t>(width));
        uint8_t r20[kBatch * kLaneBlock], r100[kBatch * kLaneBlock];
        const uint8_t* batch[kBatch];
        for (int r = 0; r < rotations; ++r) {
          uint8_t m20[kLaneBlock] = {}, m100[kLaneBlock] = {};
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
              }
            }
          }
          for (int l = 0; l < width; ++l) {
            best20[l].push_back(m20[l]);
            best100[l].push_back(m100[l]);
          }
        }
        for (int l = 0; l < width; ++l) FillChance(best20[l], best100[l], rows[first + l]);
      },
      [&](int n) { reportUpTo(std::min(count, n * kLaneBlock)); });
  if (!ok) return std::nullopt;
  reportUpTo(count);  // the stocks the calling thread did not see finish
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
  rotations = std::max(rotations, 0);
  std::vector<std::vector<uint16_t>> shifts(static_cast<size_t>(rotations),
                                            std::vector<uint16_t>(static_cast<size_t>(total)));
  for (int r = 0; r < rotations; ++r) {
    RotationRng rng = RotationStream(seed, r);
    for (int i = 0; i < total; ++i) shifts[r][i] = rng.Shift();
  }
  std::vector<ScanRow> rows;
  std::vector<CandidateScore> scores(static_cast<size_t>(total));
  uint8_t rotated[kSeriesDays];
  auto score = [&](int stock, int r) {
    for (int i = 0; i < total; ++i) {
      if (i == stock) continue;
      const uint8_t* f = classes[i];
      if (r >= 0) {
        RotateSeries(classes[i], shifts[r][i], rotated);
        f = rotated;
      }
      const Prediction p = PredictStock(classes[stock], f, 1);
      scores[i] = {p.hits20, p.hits100, p.forecast20, p.forecast100};
    }
  };
  for (const int stock : stocks) {
    ScanRow row;
    score(stock, -1);
    FillReal(classes, stock, scores, row);
    std::vector<int> best20, best100;
    for (int r = 0; r < rotations; ++r) {
      score(stock, r);
      best20.push_back(BestHits(scores, stock, false));
      best100.push_back(BestHits(scores, stock, true));
    }
    FillChance(best20, best100, row);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace torivane
