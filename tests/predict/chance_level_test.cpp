#include "predict/chance_level.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "market/market_model.h"
#include "predict/batch_predictor.h"
#include "predict/prediction_steps.h"
#include "predict/predictor.h"
#include "tests/predict/series_cases.h"

namespace torivane {
namespace {

using predict_cases::MarketClasses;
using predict_cases::Pointers;
using predict_cases::Series;

std::vector<Series> Market(int stocks, uint64_t seed, double leaderShare) {
  market::MarketParams params;
  params.stocks = stocks;
  params.seed = seed;
  params.gapShare = 0;
  params.leaderShare = leaderShare;
  return MarketClasses(market::GenerateMarket(params));
}

TEST(ChanceLevelTest, NearestRankPercentile) {
  std::vector<int> upTo200(200);
  std::iota(upTo200.begin(), upTo200.end(), 1);
  EXPECT_EQ(Percentile95(upTo200), 190);  // 190 of 200 values do not exceed it
  std::vector<int> nineteen{5, 9, 3, 7, 8, 1, 2, 4, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(Percentile95(nineteen), 19);  // with 19 values, the greatest
  std::vector<int> twenty(20);
  std::iota(twenty.begin(), twenty.end(), 1);
  EXPECT_EQ(Percentile95(twenty), 19);
  EXPECT_EQ(Percentile95({7}), 7);
  EXPECT_EQ(Percentile95({}), 0);
  // The level of each list of a prediction: rank ceil(0.975 * 201) = 196 of 200, so a real
  // count beats it by luck with chance 5 / 201; with few values, the greatest.
  EXPECT_EQ(ChancePercentile(upTo200), 196);
  EXPECT_EQ(ChancePercentile(nineteen), 19);
  EXPECT_EQ(ChancePercentile({7}), 7);
  EXPECT_EQ(ChancePercentile({}), 0);
}

// The order of a real ranking, ties included, for hit counts with many equals.
TEST(ChanceLevelTest, RankByHitsOrdersAsTheRunRanks) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 20; ++round) {
    const int n = 50 + static_cast<int>(rng() % 300);
    std::vector<uint8_t> hits(static_cast<size_t>(n));
    std::vector<Prediction> scores(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      hits[i] = static_cast<uint8_t>(40 + rng() % 20);
      scores[i].rate20 = scores[i].rate100 = HitRate(hits[i]);
    }
    const int skip = static_cast<int>(rng() % n);
    const std::vector<int> want = RankStocks(scores, skip, RankingWindow::k100);
    const std::vector<int> got = RankByHits(hits.data(), n, skip, 20);
    ASSERT_EQ(got, std::vector<int>(want.begin(), want.begin() + 20)) << round;
    ASSERT_EQ(RankByHits(hits.data(), n, skip, n), want) << round;
  }
}

// The fast run gives the plain way's figures rotation by rotation.
TEST(ChanceLevelTest, FastEqualsPlainRotationByRotation) {
  const std::vector<Series> market = Market(150, 3, 0.1);
  const std::vector<const uint8_t*> classes = Pointers(market);
  for (const int picked : {0, 77, 149}) {
    std::vector<RotationFigures> fast, plain;
    const std::optional<ChanceLevel> a =
        ComputeChanceLevel(classes, picked, 99 + picked, {}, 12, &fast);
    const ChanceLevel b = ComputeChanceLevelPlain(classes, picked, 99 + picked, 12, &plain);
    ASSERT_TRUE(a);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t r = 0; r < fast.size(); ++r) {
      EXPECT_EQ(fast[r].w20.best, plain[r].w20.best) << r;
      EXPECT_EQ(fast[r].w20.twentieth, plain[r].w20.twentieth) << r;
      EXPECT_EQ(fast[r].w20.group, plain[r].w20.group) << r;
      EXPECT_EQ(fast[r].w100.best, plain[r].w100.best) << r;
      EXPECT_EQ(fast[r].w100.twentieth, plain[r].w100.twentieth) << r;
      EXPECT_EQ(fast[r].w100.group, plain[r].w100.group) << r;
      EXPECT_GE(fast[r].w100.best, fast[r].w100.twentieth);
    }
    EXPECT_EQ(a->w100.best, b.w100.best);
    EXPECT_EQ(a->rotations, 12);
  }
}

TEST(ChanceLevelTest, SameSeedSameFiguresOtherSeedOtherShifts) {
  const std::vector<Series> market = Market(120, 4, 0.1);
  const std::vector<const uint8_t*> classes = Pointers(market);
  std::vector<RotationFigures> a, b, c;
  ASSERT_TRUE(ComputeChanceLevel(classes, 10, 1234, {}, 30, &a));
  ASSERT_TRUE(ComputeChanceLevel(classes, 10, 1234, {}, 30, &b));
  ASSERT_TRUE(ComputeChanceLevel(classes, 10, 1235, {}, 30, &c));
  int differ = 0;
  for (size_t r = 0; r < a.size(); ++r) {
    EXPECT_EQ(a[r].w100.best, b[r].w100.best);
    EXPECT_EQ(a[r].w20.group, b[r].w20.group);
    differ += a[r].w100.twentieth != c[r].w100.twentieth || a[r].w20.best != c[r].w20.best;
  }
  EXPECT_GT(differ, 0);
  // The stream is fixed: the first shifts of seed 1234 stay what they are on every platform.
  RotationRng rng = RotationStream(1234, 0);
  const int first = rng.Shift();
  EXPECT_GE(first, kMinShift);
  EXPECT_LE(first, kReadDays - kMinShift);
  RotationRng again = RotationStream(1234, 0);
  EXPECT_EQ(again.Shift(), first);
}

TEST(ChanceLevelTest, ProgressAndCancel) {
  const std::vector<Series> market = Market(60, 6, 0.1);
  const std::vector<const uint8_t*> classes = Pointers(market);
  std::vector<std::string> texts;
  RunControl control;
  control.progress = [&](const RunProgress& p) { texts.push_back(p.text); };
  ASSERT_TRUE(ComputeChanceLevel(classes, 3, 1, control, 8));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().find("偶然水準計算中 "), 0u);

  std::atomic<bool> cancel{true};
  RunControl cancelled;
  cancelled.cancel = &cancel;
  EXPECT_FALSE(ComputeChanceLevel(classes, 3, 1, cancelled, 8));
}

// (a) Independent random walks, many null markets: a picked stock that no one leads shows a
// ○ in either list (its real best above that list's level) in about 5 % of cases at most, as
// the level promises; each list alone in about 2.5 %. The rate of one list at its own 95 %
// level, read in both lists, is shown beside it: that is what the level guards against.
TEST(ChanceHonestyTest, EitherListMarksAStockNoOneLeadsAtMostFivePercent) {
  constexpr int kMarkets = 4;
  constexpr int kStocks = 150;
  constexpr int kPickedPerMarket = 100;
  constexpr int kTrials = kMarkets * kPickedPerMarket;
  int either = 0, in20 = 0, in100 = 0, eitherAt95 = 0;
  for (int m = 0; m < kMarkets; ++m) {
    const std::vector<Series> market = Market(kStocks, 17 + m, 0.0);
    const std::vector<const uint8_t*> classes = Pointers(market);
    for (int p = 0; p < kPickedPerMarket; ++p) {
      std::vector<RotationFigures> rotations;
      const std::optional<ChanceLevel> level =
          ComputeChanceLevel(classes, p, 1000 * m + p, {}, kChanceRotations, &rotations, false);
      ASSERT_TRUE(level);
      const std::vector<CandidateScore> real = ScoreCandidates(classes[p], classes);
      int best20 = 0, best100 = 0;
      for (int i = 0; i < kStocks; ++i) {
        if (i == p) continue;
        best20 = std::max<int>(best20, real[i].hits20);
        best100 = std::max<int>(best100, real[i].hits100);
      }
      const bool a20 = best20 > level->w20.best;
      const bool a100 = best100 > level->w100.best;
      in20 += a20;
      in100 += a100;
      either += a20 || a100;
      std::vector<int> r20, r100;
      for (const RotationFigures& f : rotations) {
        r20.push_back(f.w20.best);
        r100.push_back(f.w100.best);
      }
      eitherAt95 += best20 > Percentile95(r20) || best100 > Percentile95(r100);
    }
  }
  auto share = [](int n) { return static_cast<double>(n) / kTrials; };
  const double se = std::sqrt(0.05 * 0.95 / kTrials);
  std::cout << "null markets, " << kTrials << " picked stocks: a mark in either list "
            << share(either) * 100 << " % (20-day " << share(in20) * 100 << " %, 100-day "
            << share(in100) * 100 << " %); each list at its own 95 %: " << share(eitherAt95) * 100
            << " %\n";
  RecordProperty("either", either);
  RecordProperty("eitherAt95", eitherAt95);
  EXPECT_LE(share(either), 0.05 + 2.5 * se);
  EXPECT_GE(share(either), 0.015);
  const double seList = std::sqrt(0.025 * 0.975 / kTrials);
  EXPECT_LE(share(in20), 0.025 + 2.5 * seList);
  EXPECT_LE(share(in100), 0.025 + 2.5 * seList);
  EXPECT_GT(eitherAt95, either);
}

// (b) Planted leaders: for most followers the leader is the best forecaster and above chance.
// Not for all: a follower priced at a few dozen yen mostly rounds its small moves to "no
// change", which no leader foretells.
TEST(ChanceHonestyTest, PlantedLeadersAreFoundAndAboveChance) {
  market::MarketParams params;
  params.stocks = 200;
  params.seed = 8;
  params.gapShare = 0;
  params.leaderShare = 0.1;
  const market::Market m = market::GenerateMarket(params);
  const std::vector<Series> market = MarketClasses(m);
  const std::vector<const uint8_t*> classes = Pointers(market);
  int followers = 0, found = 0, marked = 0;
  for (int p = 0; p < params.stocks; ++p) {
    if (m.leader[p] < 0) continue;
    ++followers;
    const std::optional<ChanceLevel> level =
        ComputeChanceLevel(classes, p, 77 + p, {}, 100, nullptr, false);
    ASSERT_TRUE(level);
    const std::vector<CandidateScore> real = ScoreCandidates(classes[p], classes);
    const std::vector<uint8_t> hits = WindowHits(real, true);
    const std::vector<int> order = RankByHits(hits.data(), params.stocks, p, 1);
    found += order[0] == m.leader[p];
    marked += order[0] == m.leader[p] && hits[order[0]] > level->w100.best;
  }
  std::cout << "planted leaders: " << followers << " followers, leader best " << found
            << ", leader above chance " << marked << "\n";
  RecordProperty("followers", followers);
  RecordProperty("found", found);
  RecordProperty("marked", marked);
  ASSERT_GT(followers, 10);
  EXPECT_GT(found * 3, followers * 2);  // most: more than two thirds
  EXPECT_GT(marked * 3, followers * 2);
}

}  // namespace
}  // namespace torivane
