#include "predict/lead_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

#include "base/splitmix64.h"
#include "market/market_model.h"

namespace torivane {
namespace {

// Gap-filled 250-day price series of a generated market, as LoadSeries gives them.
struct Prices {
  std::vector<std::vector<int32_t>> series;
  std::vector<bool> full;
  explicit Prices(const market::Market& m) {
    const size_t n = m.codes.size();
    series.assign(n, std::vector<int32_t>(250, 0));
    for (size_t i = 0; i < n; ++i) {
      for (int d = 249; d >= 0; --d) {
        int32_t p = d < static_cast<int>(m.price.size()) ? m.price[d][i] : 0;
        if (p == 0 && d < 249) p = series[i][d + 1];
        series[i][d] = p;
      }
    }
    full.assign(n, true);
  }
  std::vector<const int32_t*> Pointers() const {
    std::vector<const int32_t*> p;
    for (const auto& s : series) p.push_back(s.data());
    return p;
  }
};

// A market without leaders: a common factor, sectors, drifting volatility, 40 % thinly
// traded stocks.
market::MarketParams NullMarket(int stocks, uint64_t seed) {
  market::MarketParams p;
  p.stocks = stocks;
  p.seed = seed;
  p.leaderShare = 0;
  p.factorShare = 0.4;
  p.sectors = 10;
  p.sectorShare = 0.15;
  p.volClustering = 1;
  p.thinShare = 0.4;
  return p;
}

struct Tally {
  int marked = 0, falseMarks = 0, found = 0, followers = 0, thinMarked = 0;
};

Tally Count(const market::Market& m, const LeadScan& scan) {
  Tally t;
  for (size_t i = 0; i < scan.rows.size(); ++i) {
    const LeadRow& r = scan.rows[i];
    const int truth = m.leader[i];
    t.followers += truth >= 0;
    t.marked += r.marked;
    t.falseMarks += r.marked && truth != r.leader;
    t.found += r.marked && truth >= 0 && truth == r.leader;
    t.thinMarked += r.marked && m.thin[i];
    EXPECT_EQ(r.marked, r.tested && r.q <= kLeadFdr) << i;
  }
  return t;
}

LeadScan Scan(const Prices& prices, uint64_t seed) {
  const std::optional<LeadScan> scan = ScanLeads(prices.Pointers(), prices.full, seed, {});
  EXPECT_TRUE(scan);
  return scan ? *scan : LeadScan{};
}

// Markets without leaders: across four of them at most one mark, none of a thin stock.
TEST(LeadScanTest, MarketsWithoutLeadersGetAlmostNoMarks) {
  int marked = 0;
  for (const uint64_t seed : {1, 2, 3, 4}) {
    const market::Market m = market::GenerateMarket(NullMarket(300, seed));
    const LeadScan scan = Scan(Prices(m), seed);
    const Tally t = Count(m, scan);
    marked += t.marked;
    EXPECT_EQ(t.thinMarked, 0);
    EXPECT_GT(scan.tested, 200);  // thin stocks with enough clean days are tested too
    EXPECT_EQ(scan.nullSamples, scan.rotations * scan.tested);
    if (t.marked == 0) {
      EXPECT_DOUBLE_EQ(scan.expectedByChance, kLeadFdr);
    }
  }
  EXPECT_LE(marked, 1);
}

// Planted leader-follower pairs: followers marked with their own leader and the lead's
// direction, few false marks.
TEST(LeadScanTest, PlantedFollowersAreMarkedWithTheirLeader) {
  struct Case {
    double correlation;
    int atLeastFound;  // of 10
  };
  for (const Case c : {Case{0.71, 10}, Case{0.45, 6}, Case{-0.71, 10}}) {
    market::MarketParams p = NullMarket(300, 11);
    p.plantedPairs = 10;
    p.pairCorrelation = c.correlation;
    const market::Market m = market::GenerateMarket(p);
    const LeadScan scan = Scan(Prices(m), 5);
    const Tally t = Count(m, scan);
    std::cout << "pairs at " << c.correlation << ": marked " << t.marked << ", found " << t.found
              << " of " << t.followers << ", false " << t.falseMarks << ", expected by chance "
              << scan.expectedByChance << "\n";
    EXPECT_EQ(t.followers, 10);
    EXPECT_GE(t.found, c.atLeastFound) << c.correlation;
    // The lead's direction: a follower that moves against its leader has a negative z.
    for (size_t i = 0; i < scan.rows.size(); ++i)
      if (scan.rows[i].marked && scan.rows[i].leader == m.leader[i]) {
        EXPECT_EQ(scan.rows[i].z < 0, c.correlation < 0) << i;
      }
    EXPECT_LE(t.falseMarks, 1) << c.correlation;
    EXPECT_GT(scan.expectedByChance, 0);
    EXPECT_LT(scan.expectedByChance, kLeadFdr * t.marked + 1e-12);
  }
}

// A thinly traded stock that tracks another, trading on every other day: each trade catches up
// the other's move of the day before, so over all its days it looks led; it has too few days
// that follow a trade to be tested. It is never marked; it is flagged with the stock it
// tracks when that stock's own moves (less what the market's factors share) show clearly
// enough through the stale days: two of the three copies here.
TEST(LeadScanTest, StalePricesAreFlaggedNotMarked) {
  const market::Market m = market::GenerateMarket(NullMarket(300, 7));
  Prices prices(m);
  SplitMix64 rng(99);
  std::vector<std::pair<int, int>> copies;  // (copy, tracked), the tracked trading every day
  for (int i = 10; copies.size() < 3; i += 10)
    if (!m.thin[i + 1]) copies.emplace_back(i, i + 1);
  for (const auto& [copy, tracked] : copies) {
    std::vector<int32_t>& s = prices.series[copy];
    const std::vector<int32_t>& t = prices.series[tracked];
    // Trades on every other day and on 5 % of the days between.
    s[249] = t[249];
    for (int d = 248; d >= 0; --d) s[d] = d % 2 == 0 || rng.Unit() < 0.05 ? t[d] : s[d + 1];
  }
  const LeadScan scan = Scan(prices, 3);
  int flagged = 0;
  for (const auto& [copy, tracked] : copies) {
    const LeadRow& r = scan.rows[copy];
    EXPECT_GE(r.zeroShare, kThinZeroShare) << copy;
    EXPECT_FALSE(r.marked) << copy;
    EXPECT_FALSE(r.tested) << copy;
    if (r.thin) {
      ++flagged;
      EXPECT_EQ(r.leader, tracked) << copy;
    }
  }
  EXPECT_GE(flagged, 2);
  const Tally t = Count(m, scan);
  EXPECT_LE(t.marked, 1);
}

// Stale closes: 30 % of the stocks close on a trade during the day, so part of their
// sector's move shows a day late in their price and every stock of the sector looks like a
// leader. Without leaders no stale stock is marked; planted pairs are still found.
TEST(LeadScanTest, StaleClosesMakeNoLeaders) {
  int marked = 0, staleMarked = 0;
  for (const uint64_t seed : {1, 2}) {
    market::MarketParams p = NullMarket(300, seed);
    p.thinShare = 0;
    p.sectorShare = 0.3;
    p.staleShare = 0.3;
    p.staleFrom = 0.2;
    const market::Market m = market::GenerateMarket(p);
    const LeadScan scan = Scan(Prices(m), seed);
    for (size_t i = 0; i < scan.rows.size(); ++i) {
      marked += scan.rows[i].marked;
      staleMarked += scan.rows[i].marked && m.stale[i];
    }
    EXPECT_GT(scan.factors, 0);
  }
  std::cout << "stale closes: " << marked << " marked, " << staleMarked << " of them stale\n";
  EXPECT_LE(marked, 1);

  // Three markets of 10 pairs each: in one small market a follower or two sit at the marks'
  // threshold either way.
  int found = 0, falseMarks = 0;
  for (const uint64_t seed : {3, 4, 5}) {
    market::MarketParams p = NullMarket(300, seed);
    p.thinShare = 0;
    p.sectorShare = 0.3;
    p.staleShare = 0.3;
    p.staleFrom = 0.2;
    p.plantedPairs = 10;
    p.pairCorrelation = 0.71;
    const market::Market m = market::GenerateMarket(p);
    const Tally t = Count(m, Scan(Prices(m), seed));
    std::cout << "stale closes, pairs at 0.71: marked " << t.marked << ", found " << t.found
              << ", false " << t.falseMarks << "\n";
    found += t.found;
    falseMarks += t.falseMarks;
  }
  EXPECT_GE(found, 24);
  EXPECT_LE(falseMarks, 2);
}

// Many small sectors, none strong enough for its move of the day before to be taken out of
// every follower: a stock that closes on a trade early in the day (u near 0.2) shows little
// of its sector's move on the day and is placed among its sector by the move it shows the
// day after. Placed by its moves of the day alone, such stocks were marked as led by stocks of
// their own sector.
TEST(LeadScanTest, EarlyClosesFindTheirOwnGroup) {
  int marked = 0, staleMarked = 0;
  for (const uint64_t seed : {1, 2}) {
    market::MarketParams p = NullMarket(1000, seed);
    p.thinShare = 0;
    p.sectors = 20;
    p.staleShare = 0.3;
    p.staleFrom = 0.2;
    const market::Market m = market::GenerateMarket(p);
    const LeadScan scan = Scan(Prices(m), seed);
    for (size_t i = 0; i < scan.rows.size(); ++i) {
      marked += scan.rows[i].marked;
      staleMarked += scan.rows[i].marked && m.stale[i];
    }
    EXPECT_GT(scan.factors, 10);
  }
  std::cout << "early closes, 20 sectors: " << marked << " marked, " << staleMarked
            << " of them stale\n";
  EXPECT_LE(marked, 1);
}

TEST(LeadScanTest, CancelledScanGivesNothing) {
  const Prices prices(market::GenerateMarket(NullMarket(40, 1)));
  std::atomic<bool> cancel{true};
  RunControl control;
  control.cancel = &cancel;
  EXPECT_FALSE(ScanLeads(prices.Pointers(), prices.full, 1, control));
  // Stocks without a full history are neither tested nor flagged.
  std::vector<bool> none(prices.full.size(), false);
  const std::optional<LeadScan> empty = ScanLeads(prices.Pointers(), none, 1, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tested, 0);
  for (const LeadRow& r : empty->rows) EXPECT_FALSE(r.tested || r.marked || r.thin);
}

TEST(LeadScanTest, BenjaminiHochbergAdjustsInTheGivenOrder) {
  const std::vector<double> q = BenjaminiHochberg({0.01, 0.04, 0.03, 0.5});
  const std::vector<double> want{0.04, 0.04 * 4 / 3, 0.04 * 4 / 3, 0.5};
  ASSERT_EQ(q.size(), want.size());
  for (size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], want[i], 1e-12) << i;
  EXPECT_TRUE(BenjaminiHochberg({}).empty());
  EXPECT_DOUBLE_EQ(BenjaminiHochberg({0.9, 0.8})[0], 0.9);
}

// The fitted law of maxima meets a sample of largest |values| of K normals, far into the tail.
TEST(LeadScanTest, MaxNormalLawFitsMaximaOfNormals) {
  constexpr int kK = 500;
  constexpr double kS = 1.3;
  SplitMix64 rng(4);
  std::vector<double> maxima;
  for (int i = 0; i < 6000; ++i) {
    double best = 0;
    for (int k = 0; k < kK; ++k) {
      // Box-Muller from two uniforms.
      const double u = 1.0 - rng.Unit(), v = rng.Unit();
      best = std::max(
          best, std::fabs(kS * std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v)));
    }
    maxima.push_back(best);
  }
  const MaxNormalLaw law = MaxNormalLaw::Fit(maxima);
  EXPECT_NEAR(law.s, kS, 0.1);
  const MaxNormalLaw truth{kS, kK};
  for (const double m : {4.0, 5.0, 6.0, 7.0}) {
    const double fit = law.Upper(m), exact = truth.Upper(m);
    EXPECT_LT(std::fabs(std::log(fit / exact)), std::log(2.0)) << m << " " << fit << " " << exact;
  }
  EXPECT_DOUBLE_EQ(law.Upper(0), 1.0);
  EXPECT_GT(law.Upper(5.0), law.Upper(5.5));
}

}  // namespace
}  // namespace torivane
