// Calibration and power of the market scan's lead marks on simulated markets of 4000 stocks
// x 250 trading days: marks per market without leaders, the false share of marks and the
// share of planted followers found with their leader and marked, with 20 planted pairs of a
// given return correlation. Each run draws its markets from seeds 1, 2, ...
//
// Market kinds (the first argument): 0 independent walks; 1 a common factor (pairwise
// correlation about 0.4) and 33 sectors; 2 that and drifting volatility; 3 that and 40 %
// thinly traded stocks; 4 kind 2 with stale closes on 30 % of the stocks (a close at a
// point u of the day, u uniform in 0.2-1: on average 40 % of a day's move shows a day late);
// 5 the same with u in 0.5-1. The second: the pairs' correlation in percent (0: no pairs); the
// third: the number of markets (1 for a quick look, 5 or 10 for figures, 40 for the rate of rare
// marks without leaders).
//
//   lead_scan_sim_bench --benchmark_filter='Markets/3/0/'   the fullest kind without leaders
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "market/market_model.h"
#include "predict/lead_scan.h"

namespace torivane {
namespace {

constexpr int kStocks = 4000;
constexpr int kDays = 250;

market::MarketParams Params(int kind, uint64_t seed, int pairs, double correlation) {
  market::MarketParams p;
  p.stocks = kStocks;
  p.days = kDays;
  p.seed = seed;
  p.leaderShare = 0;
  if (kind >= 1) {
    p.factorShare = 0.4;
    p.sectors = 33;
    p.sectorShare = 0.15;
  }
  if (kind >= 2) p.volClustering = 1;
  if (kind == 3) p.thinShare = 0.4;
  if (kind >= 4) {
    p.staleShare = 0.3;
    p.staleFrom = kind == 4 ? 0.2 : 0.5;
  }
  p.plantedPairs = pairs;
  p.pairCorrelation = correlation;
  // Planted pairs alone make a market rich; without them kind 0 still needs its own model.
  if (!p.Rich()) p.volClustering = 1e-9;
  return p;
}

// Gap-filled series as the store's loader gives them.
std::vector<std::vector<int32_t>> Filled(const market::Market& m) {
  const size_t n = m.codes.size();
  std::vector<std::vector<int32_t>> s(n, std::vector<int32_t>(250, 0));
  for (size_t i = 0; i < n; ++i)
    for (int d = 249; d >= 0; --d) {
      int32_t p = d < static_cast<int>(m.price.size()) ? m.price[d][i] : 0;
      if (p == 0 && d < 249) p = s[i][d + 1];
      s[i][d] = p;
    }
  return s;
}

void BM_Markets(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const double correlation = state.range(1) / 100.0;
  const int pairs = state.range(1) > 0 ? 20 : 0;
  const int markets = static_cast<int>(state.range(2));
  double marked = 0, falseMarks = 0, found = 0, planted = 0, thinFlagged = 0, thinMarked = 0;
  double factors = 0;
  double wrongLeader = 0, anyFalse = 0, realized = 0, expected = 0, staleMarked = 0, maxMarks = 0;
  double anyMarked = 0;
  // With LEAD_SIM_LOG set, every mark is written to stderr (seed, stock, leader, z, q and the
  // stock's kind) to look at what a scan marks.
  const bool logMarks = std::getenv("LEAD_SIM_LOG") != nullptr;
  for (auto _ : state) {
    for (int k = 0; k < markets; ++k) {
      const market::Market m =
          market::GenerateMarket(Params(kind, static_cast<uint64_t>(k + 1), pairs, correlation));
      const std::vector<std::vector<int32_t>> s = Filled(m);
      std::vector<const int32_t*> ptr;
      for (const auto& v : s) ptr.push_back(v.data());
      const std::vector<bool> full(s.size(), true);
      const LeadScan scan = *ScanLeads(ptr, full, 1000 + k, {});
      int wrong = 0;
      for (size_t i = 0; i < scan.rows.size(); ++i) {
        const LeadRow& r = scan.rows[i];
        const bool follower = m.leader[i] >= 0;
        marked += r.marked;
        wrong += r.marked && (!follower || r.leader != m.leader[i]);
        wrongLeader += r.marked && follower && r.leader != m.leader[i];
        if (follower) {
          planted += 1;
          found += r.marked && r.leader == m.leader[i];
          realized += m.pairCorrelation[i];
        }
        thinFlagged += r.thin;
        thinMarked += r.marked && m.thin[i];
        staleMarked += r.marked && m.stale[i];
        if (logMarks && r.marked)
          std::fprintf(stderr,
                       "kind %d seed %d stock %zu leader %d z %.2f q %.4f still %.2f%s%s%s\n", kind,
                       k + 1, i, r.leader, r.z, r.q, r.zeroShare, m.thin[i] ? " thin" : "",
                       m.stale[i] ? " stale" : "", follower ? " follower" : "");
      }
      anyMarked += scan.marked > 0;
      maxMarks = std::max(maxMarks, static_cast<double>(scan.marked));
      falseMarks += wrong;
      anyFalse += wrong > 0;
      expected += scan.expectedByChance;
      factors += scan.factors;
    }
  }
  state.counters["markets"] = markets;
  state.counters["marks_per_market"] = marked / markets;
  state.counters["false_per_market"] = falseMarks / markets;
  state.counters["wrong_leader_per_market"] = wrongLeader / markets;
  state.counters["false_share"] = marked > 0 ? falseMarks / marked : 0;
  state.counters["markets_with_false"] = anyFalse / markets;
  state.counters["power"] = planted > 0 ? found / planted : 0;
  state.counters["realized_corr"] = planted > 0 ? realized / planted : 0;
  state.counters["thin_flagged_per_market"] = thinFlagged / markets;
  state.counters["thin_marked_per_market"] = thinMarked / markets;
  state.counters["expected_by_chance"] = expected / markets;
  state.counters["stale_marked_per_market"] = staleMarked / markets;
  state.counters["most_marks"] = maxMarks;
  state.counters["markets_with_marks"] = anyMarked / markets;
  state.counters["factors"] = factors / markets;
}

BENCHMARK(BM_Markets)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 45, 71}, {1, 5, 10, 40}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace torivane
