// Loading the store and scoring stocks on a generated store of 4000 stocks x 250 trading days.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_store.h"
#include "predict/predictor.h"
#include "predict/track_record.h"
#include "store/series.h"

namespace {

using namespace torivane;

constexpr int kStocks = 4000;
constexpr int kDays = 250;

// The store is generated once, on first use, and removed at exit; with every stock's series.
struct SeriesStore : bench::BenchStore {
  SeriesStore()
      : BenchStore("torivane-bench", {.stocks = kStocks, .days = kDays, .seed = 42}, 2026, 12, 16),
        series(LoadAllSeries(dir.path(), kStocks)) {}
  std::vector<DaySeries> series;
};

SeriesStore& Store() {
  static SeriesStore store;
  return store;
}

void BM_LoadAllSeries(benchmark::State& state) {
  const auto& base = Store().dir.path();
  for (auto _ : state) benchmark::DoNotOptimize(LoadAllSeries(base, kStocks));
}
BENCHMARK(BM_LoadAllSeries)->Unit(benchmark::kMillisecond);

// The same read as the runs do it: the lists and the stamp looked at twice, stock.dat's size
// and CRC checked against the stamp. Beside BM_LoadAllSeries it gives the cost of the checks.
void BM_LoadStoreSeries(benchmark::State& state) {
  const auto& base = Store().dir.path();
  const StoreLists lists = LoadStoreLists(base);
  for (auto _ : state) benchmark::DoNotOptimize(LoadStoreSeries(base, lists.stocks, lists.days));
}
BENCHMARK(BM_LoadStoreSeries)->Unit(benchmark::kMillisecond);

// The prediction's one read: the same checks, the raw prices of the record's longer history
// kept and the classes of the series made from them (their filled prices are not kept).
void BM_LoadStoreSeriesWithHistory(benchmark::State& state) {
  const auto& base = Store().dir.path();
  const StoreLists lists = LoadStoreLists(base);
  for (auto _ : state)
    benchmark::DoNotOptimize(LoadStoreSeries(base, lists.stocks, lists.days, TrackRawDays()));
}
BENCHMARK(BM_LoadStoreSeriesWithHistory)->Unit(benchmark::kMillisecond);

void BM_LoadSeries(benchmark::State& state) {
  const auto& base = Store().dir.path();
  int32_t price[kSeriesDays];
  uint8_t cls[kSeriesDays];
  for (auto _ : state) {
    LoadSeries(base, 1234, price, cls);
    benchmark::DoNotOptimize(price);
    benchmark::DoNotOptimize(cls);
  }
}
BENCHMARK(BM_LoadSeries)->Unit(benchmark::kMillisecond);

// A block of `count` forecasting series per call, taken round-robin from the store.
template <Prediction (*Fn)(const uint8_t*, const uint8_t*, int)>
void BM_Predict(benchmark::State& state) {
  const auto& all = Store().series;
  const int count = static_cast<int>(state.range(0));
  std::vector<std::vector<uint8_t>> blocks;
  for (int b = 0; b < 64; ++b) {
    std::vector<uint8_t> block;
    for (int i = 0; i < count; ++i) {
      const auto& cls = all[static_cast<std::size_t>(1 + (b * count + i) % (kStocks - 1))].cls;
      block.insert(block.end(), cls.begin(), cls.end());
    }
    blocks.push_back(std::move(block));
  }
  const uint8_t* picked = all[0].cls.data();
  std::size_t b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fn(picked, blocks[b].data(), count));
    b = (b + 1) % blocks.size();
  }
}

Prediction Fast(const uint8_t* picked, const uint8_t* block, int count) {
  return PredictStock(picked, block, count);
}

BENCHMARK(BM_Predict<Fast>)
    ->Name("BM_PredictStock")
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Predict<PredictStockLiteral>)
    ->Name("BM_PredictStockLiteral")
    ->Arg(1)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond);

// Scoring every stock of the store against one picked stock, one series per call, one core.
template <Prediction (*Fn)(const uint8_t*, const uint8_t*, int)>
void BM_ScoreAll(benchmark::State& state) {
  const auto& all = Store().series;
  const uint8_t* picked = all[0].cls.data();
  for (auto _ : state) {
    float sum = 0;
    for (int i = 0; i < kStocks; ++i)
      sum += Fn(picked, all[static_cast<std::size_t>(i)].cls.data(), 1).rate20;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ScoreAll<Fast>)->Name("BM_ScoreAllStocks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreAll<PredictStockLiteral>)
    ->Name("BM_ScoreAllStocksLiteral")
    ->Unit(benchmark::kMillisecond);

}  // namespace
