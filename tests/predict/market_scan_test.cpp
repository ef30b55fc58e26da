/*
 * Tests ScanMarket, which scores each stock that has full history against every other stock as a
 * forecaster and returns one ScanRow per scanned stock. A row holds the best forecaster and its
 * hits for the 20- and 100-day windows, the group forecasts, the chance level and the "above"
 * marks. The tests check the history rule, agreement with ScanStocksPlain, the row order, the
 * per-stock level, progress and cancelling. Two statistical tests check the marks: about 5 % on
 * random walks, and followers found on planted leaders. Generate builds the gap-free markets that
 * all tests share.
 */
#include "predict/market_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "market/market_model.h"
#include "tests/predict/series_cases.h"

namespace torivane {
namespace {

using predict_cases::MarketClasses;
using predict_cases::Pointers;
using predict_cases::Series;

// gapShare 0 leaves no missing prices. leaderShare sets how many stocks get a planted leader;
// stocks without one have m.leader below 0.
market::Market Generate(int stocks, uint64_t seed, double leaderShare) {
  market::MarketParams params;
  params.stocks = stocks;
  params.seed = seed;
  params.gapShare = 0;
  params.leaderShare = leaderShare;
  return market::GenerateMarket(params);
}

// Only days 0..199 count: zeroing days 249 and 200 keeps full history, while zeroing day 199 or
// day 0 loses it.
TEST(MarketScanTest, FullHistoryNeedsPricesOnDays0To199) {
  std::vector<int32_t> price(250, 100);
  EXPECT_TRUE(HasFullHistory(price.data()));
  price[249] = 0;
  price[200] = 0;
  EXPECT_TRUE(HasFullHistory(price.data()));
  price[199] = 0;
  EXPECT_FALSE(HasFullHistory(price.data()));
  price[199] = 100;
  price[0] = 0;
  EXPECT_FALSE(HasFullHistory(price.data()));
}

// Rows equal the plain way's (PredictStock one candidate at a time, rotation by rotation)
// for every scanned stock; stocks without full history are left out but stay candidates.
TEST(MarketScanTest, EqualsPlainWayAndSorts) {
  const market::Market m = Generate(140, 5, 0.15);
  std::vector<Series> market = MarketClasses(m);
  market[7] = predict_cases::FixedSeries()[7];  // class 0 on back-test days
  const std::vector<const uint8_t*> classes = Pointers(market);
  std::vector<bool> full(market.size(), true);
  // These two stocks are not scanned, so there are two fewer rows, but they still act as
  // forecasters for the others.
  full[3] = full[70] = false;
  const std::optional<std::vector<ScanRow>> rows = ScanMarket(classes, full, 42, {}, 4);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), market.size() - 2);
  std::vector<int> stocks;
  for (const ScanRow& r : *rows) stocks.push_back(r.stock);
  // The plain scan is run over the rows' own stock order, so plain[k] lines up with (*rows)[k].
  const std::vector<ScanRow> plain = ScanStocksPlain(classes, stocks, 42, 4);
  for (size_t k = 0; k < rows->size(); ++k) {
    const ScanRow& a = (*rows)[k];
    const ScanRow& b = plain[k];
    ASSERT_NE(a.stock, 3);
    ASSERT_NE(a.stock, 70);
    EXPECT_EQ(a.best20, b.best20) << a.stock;
    EXPECT_EQ(a.hits20, b.hits20) << a.stock;
    EXPECT_EQ(a.best100, b.best100) << a.stock;
    EXPECT_EQ(a.hits100, b.hits100) << a.stock;
    EXPECT_EQ(a.groupForecast20, b.groupForecast20) << a.stock;
    EXPECT_EQ(a.groupForecast100, b.groupForecast100) << a.stock;
    EXPECT_EQ(a.groupHits20, b.groupHits20) << a.stock;
    EXPECT_EQ(a.groupHits100, b.groupHits100) << a.stock;
    EXPECT_EQ(a.chance20, b.chance20) << a.stock;
    EXPECT_EQ(a.chance100, b.chance100) << a.stock;
    // A stock is marked above chance only when its hits are strictly greater than its level; equal
    // counts are not marked.
    EXPECT_EQ(a.above100, a.hits100 > a.chance100);
    if (k > 0) {
      const ScanRow& prev = (*rows)[k - 1];
      // Rows fall by margin (hits100 minus chance100), and equal margins go by rising stock index.
      // For example, margins 12 then 12 need prev.stock < a.stock.
      const int mp = prev.hits100 - prev.chance100, ma = a.hits100 - a.chance100;
      EXPECT_TRUE(mp > ma || (mp == ma && prev.stock < a.stock)) << k;
    }
  }
}

// The pooled level is each stock's own: a stock that falls on 19 days of 20 is forecast
// "fall" by almost any forecaster, so its level sits at its (high) hits and its best is not
// above it, while the other stocks' levels stay far lower.
TEST(MarketScanTest, LevelFollowsTheStock) {
  std::vector<Series> market = MarketClasses(Generate(120, 11, 0.0));
  std::mt19937 rng(3);
  // About 1 day in 20 rises (class 4) and the rest fall (class 1), so a forecaster that always
  // says "fall" hits about 95 of 100.
  market[0] = predict_cases::Make([&](int) { return rng() % 20 == 0 ? 4 : 1; });
  const std::vector<const uint8_t*> classes = Pointers(market);
  const std::vector<bool> full(market.size(), true);
  const std::optional<std::vector<ScanRow>> rows = ScanMarket(classes, full, 5, {});
  ASSERT_TRUE(rows);
  std::vector<int> others;
  for (const ScanRow& r : *rows) {
    if (r.stock != 0) {
      others.push_back(r.chance100);
      continue;
    }
    std::cout << "planted stock: hits " << r.hits20 << " / " << r.hits100 << ", levels "
              << r.chance20 << " / " << r.chance100 << "\n";
    EXPECT_GT(r.hits100, 85);
    // The level may sit at most one hit below the stock's own hits, so the best forecaster cannot
    // clear it by more than chance allows.
    EXPECT_GE(r.chance20, r.hits20 - 1);
    EXPECT_GE(r.chance100, r.hits100 - 1);
    EXPECT_FALSE(r.above100);
  }
  std::sort(others.begin(), others.end());
  // The median level of the ordinary stocks must stay well below the planted stock's.
  EXPECT_LT(others[others.size() / 2], 75);
}

TEST(MarketScanTest, ProgressAndCancel) {
  const std::vector<Series> market = MarketClasses(Generate(80, 6, 0.1));
  const std::vector<const uint8_t*> classes = Pointers(market);
  const std::vector<bool> full(market.size(), true);
  std::vector<std::string> texts;
  RunControl control;
  control.progress = [&](const RunProgress& p) { texts.push_back(p.text); };
  ASSERT_TRUE(ScanMarket(classes, full, 1, control, 2));
  ASSERT_FALSE(texts.empty());
  // The last progress text starts with the scan message at byte 0.
  EXPECT_EQ(texts.back().find("市場スキャン中 "), 0u);
  // Cancel is already set before the call, so the scan gives up and returns no rows.
  std::atomic<bool> cancel{true};
  RunControl cancelled;
  cancelled.cancel = &cancel;
  EXPECT_FALSE(ScanMarket(classes, full, 1, cancelled, 2));
}

// (a) Independent random walks: the share of stocks marked above chance is about 5 %.
TEST(MarketScanHonestyTest, RandomWalksMarkedAtAboutFivePercent) {
  constexpr int kStocks = 400;
  const std::vector<Series> market = MarketClasses(Generate(kStocks, 19, 0.0));
  const std::vector<const uint8_t*> classes = Pointers(market);
  const std::vector<bool> full(market.size(), true);
  const std::optional<std::vector<ScanRow>> rows = ScanMarket(classes, full, 2024, {});
  ASSERT_TRUE(rows);
  int above20 = 0, above100 = 0;
  for (const ScanRow& r : *rows) {
    above20 += r.above20;
    above100 += r.above100;
  }
  // The standard error of a 5 % share over 400 stocks is sqrt(0.0475 / 400) ≈ 0.0109. The 3 SE
  // band is about ±3.3 points, so between about 1.7 % and 8.3 % of stocks may be marked.
  const double se = std::sqrt(0.05 * 0.95 / kStocks);
  std::cout << "scan of random walks, " << kStocks << " stocks, " << ScanRotations(kStocks)
            << " rotations: above chance 20-day " << above20 << " (" << 100.0 * above20 / kStocks
            << " %), 100-day " << above100 << " (" << 100.0 * above100 / kStocks
            << " %), 3 SE = " << 3 * se * 100 << " %\n";
  RecordProperty("above20", above20);
  RecordProperty("above100", above100);
  EXPECT_NEAR(static_cast<double>(above20) / kStocks, 0.05, 3 * se);
  EXPECT_NEAR(static_cast<double>(above100) / kStocks, 0.05, 3 * se);
}

// (b) Planted leaders: followers come first, with their leader as best forecaster and marked.
TEST(MarketScanHonestyTest, FollowersLeadTheScan) {
  const market::Market m = Generate(400, 9, 0.1);
  const std::vector<Series> market = MarketClasses(m);
  const std::vector<const uint8_t*> classes = Pointers(market);
  const std::vector<bool> full(market.size(), true);
  const std::optional<std::vector<ScanRow>> rows = ScanMarket(classes, full, 7, {});
  ASSERT_TRUE(rows);
  int followers = 0;
  for (const int l : m.leader) followers += l >= 0;
  int topFollowers = 0, found = 0, marked = 0;
  // Only the first `followers` rows are examined: if followers lead the scan, they fill this head.
  for (int k = 0; k < followers; ++k) {
    const ScanRow& r = (*rows)[k];
    if (m.leader[r.stock] < 0) continue;
    ++topFollowers;
    found += r.best100 == m.leader[r.stock];
    marked += r.best100 == m.leader[r.stock] && r.above100;
  }
  std::cout << "scan with planted leaders: " << followers << " followers, " << topFollowers
            << " of them in the first " << followers << " rows; leader best " << found
            << ", marked " << marked << "\n";
  RecordProperty("followers", followers);
  RecordProperty("topFollowers", topFollowers);
  ASSERT_GT(followers, 10);
  // More than two thirds, in integers: with 30 followers, at least 21 must be in the head (21 × 3
  // = 63 > 60).
  EXPECT_GT(topFollowers * 3, followers * 2);
  EXPECT_GT(found * 3, followers * 2);  // most: more than two thirds
  // A stock counts as marked only when its leader is the best forecaster and its row is above
  // chance.
  EXPECT_GT(marked * 3, followers * 2);
}

}  // namespace
}  // namespace torivane
