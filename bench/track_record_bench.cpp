// The walk-forward record on a generated store of 4000 stocks x 365 trading days (a full
// store): the one pass of ours against the plain way, 40 prediction runs on the store
// without its k newest days, and what the record adds to a prediction run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/bench_store.h"
#include "market/market_model.h"
#include "predict/prediction_steps.h"
#include "predict/track_record.h"
#include "store/series.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

constexpr int kStocks = 4000;
constexpr int kDays = 365;
constexpr int kPicked = 1234;

using bench::BenchStore;
using bench::ProcessCpu;

const BenchStore& Store() {
  static const auto store = std::make_unique<BenchStore>(
      "torivane-track-bench", market::MarketParams{.stocks = kStocks, .days = kDays}, 2026, 11, 30);
  return *store;
}

// Runs `body` once per iteration and reports the process CPU time per iteration.
template <typename Body>
void Timed(benchmark::State& state, Body&& body) {
  double cpu = 0;
  for (auto _ : state) {
    const double start = ProcessCpu();
    body();
    cpu += ProcessCpu() - start;
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

// The prediction without the record: load, score, rank, group calls.
void BM_BuildResult(benchmark::State& state) {
  const BenchStore& s = Store();
  Timed(state,
        [&] { benchmark::DoNotOptimize(BuildResult(s.dir.path(), s.codes, s.days, kPicked, {})); });
}
BENCHMARK(BM_BuildResult)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the record adds to a run: the longer load of stock.dat and the one pass.
void BM_TrackRecord(benchmark::State& state) {
  const BenchStore& s = Store();
  Timed(state, [&] {
    benchmark::DoNotOptimize(BuildTrackRows(s.dir.path(), s.codes, s.days, kPicked, {}));
  });
}
BENCHMARK(BM_TrackRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one pass alone, on prices already loaded.
void BM_TrackRecordInMemory(benchmark::State& state) {
  const BenchStore& s = Store();
  const std::vector<int32_t> raw = LoadAllRawPrices(s.dir.path(), kStocks, TrackRawDays());
  Timed(state,
        [&] { benchmark::DoNotOptimize(ComputeTrackRows(raw, s.codes, s.days, kPicked, {})); });
}
BENCHMARK(BM_TrackRecordInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole run as the window and the tool start it: result, record, both files written.
void BM_PredictionRunWithRecord(benchmark::State& state) {
  const BenchStore& s = Store();
  Timed(state, [&] { RunPrediction(s.dir.path(), s.codes, s.days, kPicked, {}); });
}
BENCHMARK(BM_PredictionRunWithRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain way: 40 prediction runs (BuildResult) on the store without its k newest days,
// k = 1..40; writing the 40 shorter stores is not timed. Checks that every run's first rows
// and group forecasts are those of the record.
void BM_FortyRuns(benchmark::State& state) {
  const BenchStore& s = Store();
  const std::optional<TrackRows> fast = BuildTrackRows(s.dir.path(), s.codes, s.days, kPicked, {});
  bool same = fast.has_value();
  double cpu = 0;
  for (auto _ : state) {
    for (int k = 1; k <= kTrackDays; ++k) {
      state.PauseTiming();
      testdata::TempDir older{"torivane-track-bench-k"};
      market::Market m = s.market;
      m.price.erase(m.price.begin(), m.price.begin() + k);
      const std::vector<std::string> dates(s.dates.begin() + k, s.dates.end());
      testdata::WriteStore(older.path(), m, dates);
      const Lines days(dates.begin(), dates.end());
      state.ResumeTiming();
      const double start = ProcessCpu();
      const std::optional<ResultFile> r = BuildResult(older.path(), s.codes, days, kPicked, {});
      cpu += ProcessCpu() - start;
      state.PauseTiming();
      if (!r || !fast) {
        same = false;
      } else {
        const TrackRow& a = fast->rows20[k - 1];
        const TrackRow& b = fast->rows100[k - 1];
        same = same && a.top == r->ranking20.rows[0].stock &&
               std::to_string(a.topForecast) == r->ranking20.rows[0].forecast20 &&
               std::to_string(a.groupForecast) == r->ranking20.group.forecast &&
               b.top == r->ranking100.rows[0].stock &&
               std::to_string(b.topForecast) == r->ranking100.rows[0].forecast100 &&
               std::to_string(b.groupForecast) == r->ranking100.group.forecast;
      }
      state.ResumeTiming();
    }
  }
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
  if (!same) state.SkipWithError("the record differs from the 40 runs");
}
BENCHMARK(BM_FortyRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace torivane
