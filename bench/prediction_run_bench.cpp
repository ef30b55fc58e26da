// The whole prediction run on a generated store of 4000 stocks x 250 trading days: ours
// (one pass over stock.dat, scoring on all cores, ranking by hit count) against the run as
// its rule reads (one LoadSeries per stock, text insertion), with identical output bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/textfile.h"
#include "bench/bench_store.h"
#include "predict/prediction_steps.h"
#include "store/series.h"
#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/literal_prediction.h"

namespace torivane {
namespace {

constexpr int kStocks = 4000;
constexpr int kDays = 250;
constexpr int kPicked = 1234;

using bench::BenchStore;

const BenchStore& Store() {
  static const auto store = std::make_unique<BenchStore>(
      "torivane-predict-bench", market::MarketParams{.stocks = kStocks, .days = kDays}, 2026, 11,
      30);
  return *store;
}

void BM_LoadAllSeries(benchmark::State& state) {
  const BenchStore& s = Store();
  for (auto _ : state) benchmark::DoNotOptimize(LoadAllSeries(s.dir.path(), kStocks));
}
BENCHMARK(BM_LoadAllSeries)->Unit(benchmark::kMillisecond);

void BM_ScoreStocks(benchmark::State& state) {
  const BenchStore& s = Store();
  const std::vector<DaySeries> series = LoadAllSeries(s.dir.path(), kStocks);
  std::vector<const uint8_t*> classes;
  for (const DaySeries& d : series) classes.push_back(d.cls.data());
  for (auto _ : state) benchmark::DoNotOptimize(ScoreStocks(classes, kPicked, {}));
}
BENCHMARK(BM_ScoreStocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildResult(benchmark::State& state) {
  const BenchStore& s = Store();
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildResult(s.dir.path(), s.codes, s.days, kPicked, {}));
}
BENCHMARK(BM_BuildResult)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours, the whole run: load, score, rank, group calls, atomic write of cresult.dat.
void BM_PredictionRun(benchmark::State& state) {
  const BenchStore& s = Store();
  for (auto _ : state) RunPrediction(s.dir.path(), s.codes, s.days, kPicked, {});
}
BENCHMARK(BM_PredictionRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The literal run, once, then ours (best of 20) on the same store: checks that both write
// the same bytes and reports ours and the speed-up as counters.
void BM_LiteralPredictionRun(benchmark::State& state) {
  const BenchStore& s = Store();
  const auto path = ResultFilePath(s.dir.path());
  using Clock = std::chrono::steady_clock;
  double literal = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    testdata::RunLiteralPrediction(s.dir.path(), s.codes, s.days, kPicked);
    literal = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::string literalBytes = testdata::ReadFileBytes(path);
  double ours = 1e9;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    RunPrediction(s.dir.path(), s.codes, s.days, kPicked, {});
    ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (testdata::ReadFileBytes(path) != literalBytes)
    state.SkipWithError("the two runs wrote different bytes");
  state.counters["ours_best_ms"] = ours * 1e3;
  state.counters["speedup"] = literal / ours;
}
BENCHMARK(BM_LiteralPredictionRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace torivane
