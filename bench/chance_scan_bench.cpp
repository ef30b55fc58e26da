// The batch kernel, the chance level and the market scan on a generated store of 4000 stocks
// x 250 trading days, each beside the plain way (PredictStock one candidate at a time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/bench_store.h"
#include "predict/batch_predictor.h"
#include "predict/chance_level.h"
#include "predict/lead_scan.h"
#include "predict/market_scan.h"
#include "predict/predictor.h"
#include "store/series.h"

namespace torivane {
namespace {

constexpr int kStocks = 4000;
constexpr int kDays = 250;
constexpr int kPicked = 1234;
constexpr uint64_t kSeed = 0x5EEDULL;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::ProcessCpu;

struct BenchMarket {
  std::vector<DaySeries> series;
  std::vector<const uint8_t*> classes;
  std::vector<const int32_t*> prices;
  std::vector<bool> full;
  BenchMarket() {
    const bench::BenchStore store("torivane-chance-bench",
                                  market::MarketParams{.stocks = kStocks, .days = kDays}, 2026, 11,
                                  30);
    series = LoadAllSeries(store.dir.path(), kStocks);
    for (const DaySeries& s : series) {
      classes.push_back(s.cls.data());
      prices.push_back(s.price.data());
      full.push_back(HasFullHistory(s.price.data()));
    }
  }
};

const BenchMarket& Market() {
  static const auto market = std::make_unique<BenchMarket>();
  return *market;
}

// All 4000 candidates on one thread: lay-out and batch kernel.
void BM_BatchKernel(benchmark::State& state) {
  const BenchMarket& m = Market();
  state.counters["width"] = KernelWidth();
  for (auto _ : state) benchmark::DoNotOptimize(ScoreCandidates(m.classes[kPicked], m.classes));
}
BENCHMARK(BM_BatchKernel)->Unit(benchmark::kMicrosecond);

// The kernel alone on candidates already laid out.
void BM_BatchKernelLaidOut(benchmark::State& state) {
  const BenchMarket& m = Market();
  LaneMajor lanes;
  TransposeSeries(m.classes.data(), kStocks, nullptr, lanes);
  ForceKernelWidth(static_cast<int>(state.range(0)));
  state.counters["width"] = KernelWidth();
  for (auto _ : state) benchmark::DoNotOptimize(ScoreLanes(m.classes[kPicked], lanes));
  ForceKernelWidth(0);
}
BENCHMARK(BM_BatchKernelLaidOut)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(32)->Arg(16);

// Laying out 4000 rotated series into reused storage, as each rotation of a chance level does.
void BM_TransposeRotated(benchmark::State& state) {
  const BenchMarket& m = Market();
  LaneMajor lanes;
  std::vector<uint16_t> shifts(kStocks);
  for (int i = 0; i < kStocks; ++i) shifts[i] = static_cast<uint16_t>(5 + (i * 37) % 190);
  for (auto _ : state) {
    TransposeSeries(m.classes.data(), kStocks, shifts.data(), lanes);
    benchmark::DoNotOptimize(lanes.data.data());
  }
}
BENCHMARK(BM_TransposeRotated)->Unit(benchmark::kMicrosecond);

// The plain way: PredictStock per candidate, one thread.
void BM_PredictStockEach(benchmark::State& state) {
  const BenchMarket& m = Market();
  std::vector<Prediction> out(kStocks);
  for (auto _ : state) {
    for (int i = 0; i < kStocks; ++i) out[i] = PredictStock(m.classes[kPicked], m.classes[i], 1);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PredictStockEach)->Unit(benchmark::kMicrosecond);

// Chance level, 200 rotations, all cores; then the plain way (one thread) once in the same
// run, checked to give the same figures. plain_2core_ms assumes the plain way spread
// perfectly over the cores.
void BM_ChanceLevel(benchmark::State& state) {
  const BenchMarket& m = Market();
  double best = 1e9, bestCpu = 1e9;
  ChanceLevel fast;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpu = ProcessCpu();
    fast = *ComputeChanceLevel(m.classes, kPicked, kSeed, {});
    best = std::min(best, Since(start));
    bestCpu = std::min(bestCpu, ProcessCpu() - cpu);
  }
  const auto start = Clock::now();
  const double cpu = ProcessCpu();
  const ChanceLevel plain = ComputeChanceLevelPlain(m.classes, kPicked, kSeed);
  const double plainSeconds = Since(start);
  const double plainCpu = ProcessCpu() - cpu;
  if (plain.w20.best != fast.w20.best || plain.w20.twentieth != fast.w20.twentieth ||
      plain.w20.group != fast.w20.group || plain.w100.best != fast.w100.best ||
      plain.w100.twentieth != fast.w100.twentieth || plain.w100.group != fast.w100.group)
    state.SkipWithError("fast and plain chance levels differ");
  const int cores = std::max(1u, std::thread::hardware_concurrency());
  state.counters["best_ms"] = best * 1e3;
  state.counters["cpu_ms"] = bestCpu * 1e3;
  state.counters["plain_cpu_ms"] = plainCpu * 1e3;
  state.counters["cpu_speedup"] = plainCpu / bestCpu;
  state.counters["plain_1core_ms"] = plainSeconds * 1e3;
  state.counters["plain_allcores_ms"] = plainSeconds * 1e3 / cores;
  state.counters["speedup_vs_plain_allcores"] = plainSeconds / cores / best;
  state.counters["best20"] = fast.w20.best;
  state.counters["best100"] = fast.w100.best;
  state.counters["twentieth100"] = fast.w100.twentieth;
  state.counters["group100"] = fast.w100.group;
}
BENCHMARK(BM_ChanceLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The whole-market scan, then the plain way on a sample of stocks extrapolated to all of
// them (and spread perfectly over the cores); the sample's rows are checked to match but for
// the chance levels, which pool the rotations of all scanned stocks (the tests compare them
// on a whole market).
void BM_MarketScan(benchmark::State& state) {
  const BenchMarket& m = Market();
  double best = 1e9, bestCpu = 1e9;
  std::vector<ScanRow> rows;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpu = ProcessCpu();
    rows = *ScanMarket(m.classes, m.full, kSeed, {});
    best = std::min(best, Since(start));
    bestCpu = std::min(bestCpu, ProcessCpu() - cpu);
  }
  std::vector<int> sample;
  for (int i = 0; i < kStocks && sample.size() < 8; i += 487)
    if (m.full[i]) sample.push_back(i);
  const auto start = Clock::now();
  const double cpu = ProcessCpu();
  const std::vector<ScanRow> plain =
      ScanStocksPlain(m.classes, sample, kSeed, ScanRotations(static_cast<int>(rows.size())));
  const double plainPerStock = Since(start) / static_cast<double>(sample.size());
  const double plainCpuPerStock = (ProcessCpu() - cpu) / static_cast<double>(sample.size());
  for (const ScanRow& p : plain) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const ScanRow& r) { return r.stock == p.stock; });
    if (it == rows.end() || it->best20 != p.best20 || it->best100 != p.best100 ||
        it->hits20 != p.hits20 || it->hits100 != p.hits100 ||
        it->groupForecast20 != p.groupForecast20 || it->groupForecast100 != p.groupForecast100 ||
        it->groupHits100 != p.groupHits100)
      state.SkipWithError("scan row differs from the plain way");
  }
  const int cores = std::max(1u, std::thread::hardware_concurrency());
  const double plainAll = plainPerStock * static_cast<double>(rows.size()) / cores;
  int above = 0;
  for (const ScanRow& r : rows) above += r.above100;
  state.counters["best_s"] = best;
  state.counters["cpu_s"] = bestCpu;
  state.counters["plain_cpu_extrapolated_s"] = plainCpuPerStock * static_cast<double>(rows.size());
  state.counters["cpu_speedup"] = plainCpuPerStock * static_cast<double>(rows.size()) / bestCpu;
  state.counters["stocks"] = static_cast<double>(rows.size());
  state.counters["plain_sample_stocks"] = static_cast<double>(sample.size());
  state.counters["plain_per_stock_ms"] = plainPerStock * 1e3;
  state.counters["plain_extrapolated_allcores_s"] = plainAll;
  state.counters["speedup"] = plainAll / best;
  state.counters["above100"] = above;
}
BENCHMARK(BM_MarketScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The scan as it runs now: the lead test, then the forecasters' scan above; its time beside
// the forecasters' scan alone, both measured here in turn.
void BM_MarketScanWithLeads(benchmark::State& state) {
  const BenchMarket& m = Market();
  double best = 1e9, bestCpu = 1e9, oldBest = 1e9, oldCpu = 1e9, leadBest = 1e9, leadCpu = 1e9;
  LeadScan leads;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpu = ProcessCpu();
    benchmark::DoNotOptimize(ScanMarket(m.classes, m.full, kSeed, {}));
    oldBest = std::min(oldBest, Since(start));
    oldCpu = std::min(oldCpu, ProcessCpu() - cpu);

    start = Clock::now();
    cpu = ProcessCpu();
    leads = *ScanLeads(m.prices, m.full, kSeed, {});
    const double leadSeconds = Since(start), leadCpuSeconds = ProcessCpu() - cpu;
    benchmark::DoNotOptimize(ScanMarket(m.classes, m.full, kSeed, {}));
    best = std::min(best, Since(start));
    bestCpu = std::min(bestCpu, ProcessCpu() - cpu);
    leadBest = std::min(leadBest, leadSeconds);
    leadCpu = std::min(leadCpu, leadCpuSeconds);
  }
  state.counters["old_scan_s"] = oldBest;
  state.counters["old_scan_cpu_s"] = oldCpu;
  state.counters["new_scan_s"] = best;
  state.counters["new_scan_cpu_s"] = bestCpu;
  state.counters["lead_test_s"] = leadBest;
  state.counters["lead_test_cpu_s"] = leadCpu;
  state.counters["new_over_old"] = best / oldBest;
  state.counters["new_over_old_cpu"] = bestCpu / oldCpu;
  state.counters["tested"] = leads.tested;
  state.counters["marked"] = leads.marked;
  state.counters["lead_rotations"] = leads.rotations;
}
BENCHMARK(BM_MarketScanWithLeads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {
// The picked-lane kernel: 64 picked stocks against all 4000 series, one thread.
void BM_PickedKernelBlock(benchmark::State& state) {
  const BenchMarket& m = Market();
  LaneMajor lanes;
  TransposeSeries(m.classes.data(), kStocks, nullptr, lanes);
  uint8_t h20[16 * kLaneBlock], h100[16 * kLaneBlock];
  ForceKernelWidth(static_cast<int>(state.range(0)));
  state.counters["width"] = KernelWidth();
  for (auto _ : state) {
    for (int i = 0; i < kStocks; i += 16) {
      ScoreAgainstPicked(lanes, 3, m.classes.data() + i, 16, h20, h100);
      benchmark::DoNotOptimize(h20);
    }
  }
  ForceKernelWidth(0);
  state.counters["ns_per_pair"] = benchmark::Counter(
      kStocks * 64.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PickedKernelBlock)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(32)->Arg(16);
}  // namespace
}  // namespace torivane
