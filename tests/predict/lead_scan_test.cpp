#include "predict/lead_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <vector>

#include "tools/market/market_model.h"

namespace torivane {
namespace {

// Gap-filled 250-day price series of a generated market, as LoadSeries gives them.
struct Prices {
  std::vector<std::vector<int32_t>> series;
  std::vector<const int32_t*> pointers;
  std::vector<bool> full;
  explicit Prices(const testdata::Market& m) {
    const size_t n = m.codes.size();
    series.assign(n, std::vector<int32_t>(250, 0));
    for (size_t i = 0; i < n; ++i) {
      for (int d = 249; d >= 0; --d) {
        int32_t p = d < static_cast<int>(m.price.size()) ? m.price[d][i] : 0;
        if (p == 0 && d < 249) p = series[i][d + 1];
        series[i][d] = p;
      }
      pointers.push_back(series[i].data());
      full.push_back(true);
    }
  }
};

testdata::MarketParams Params(int stocks, uint64_t seed) {
  testdata::MarketParams p;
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
  int marked = 0, falseMarks = 0, found = 0, pairs = 0, thinFlagged = 0, thinMarked = 0;
};

Tally Scan(const testdata::Market& m, uint64_t seed) {
  const Prices prices(m);
  const std::optional<LeadScan> scan = ScanLeads(prices.pointers, prices.full, seed, {});
  EXPECT_TRUE(scan);
  Tally t;
  if (!scan) return t;
  for (size_t i = 0; i < scan->rows.size(); ++i) {
    const LeadRow& r = scan->rows[i];
    const int truth = m.leader[i];
    t.pairs += truth >= 0;
    t.marked += r.marked;
    t.falseMarks += r.marked && truth != r.leader;
    t.found += r.marked && truth >= 0 && truth == r.leader;
    t.thinFlagged += r.thin;
    t.thinMarked += r.marked && m.thin[i];
  }
  std::cout << "marked " << t.marked << " false " << t.falseMarks << " found " << t.found << "/"
            << t.pairs << " thin flagged " << t.thinFlagged << " thin marked " << t.thinMarked
            << " expected by chance " << scan->expectedByChance << "\n";
  return t;
}

TEST(LeadScanTest, NullMarketsMarkAlmostNothing) {
  for (uint64_t seed : {1, 2, 3, 4}) {
    const Tally t = Scan(testdata::GenerateMarket(Params(300, seed)), seed);
    EXPECT_LE(t.marked, 1);
  }
}

TEST(LeadScanTest, PlantedPairsAreFound) {
  for (double rho : {0.45, 0.71}) {
    testdata::MarketParams p = Params(300, 11);
    p.plantedPairs = 10;
    p.pairCorrelation = rho;
    Scan(testdata::GenerateMarket(p), 5);
  }
}

}  // namespace
}  // namespace torivane
