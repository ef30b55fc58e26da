/*
 * Tests the predictor: how HitRate rounds to single precision, a set of hand-made class series run
 * against both the literal and the fast predictor, the output-argument form, and randomized runs
 * that require the two versions to agree on single series and on groups. A last test checks that
 * ShiftedHitCounts matches separate back-tests on series moved k days back. Series come from
 * series_cases.h, where day 249 is left at class 0. Several series are passed as one block, laid
 * back to back, with `count` giving how many there are.
 */
#include "predict/predictor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/predict/series_cases.h"

namespace torivane {
namespace {

using predict_cases::Make;
using predict_cases::Series;
using PredictFn = Prediction (*)(const uint8_t*, const uint8_t*, int);

// PredictStock is overloaded (the output-argument form is tested below), so this wrapper gives
// ::testing::Values one unambiguous pointer of type PredictFn.
Prediction Fast(const uint8_t* picked, const uint8_t* block, int count) {
  return PredictStock(picked, block, count);
}

// Joins the series in the given order into one contiguous block, so series i starts at byte i *
// 250.
std::vector<uint8_t> Block(std::initializer_list<Series> series) {
  std::vector<uint8_t> block;
  for (const Series& s : series) block.insert(block.end(), s.begin(), s.end());
  return block;
}

TEST(HitRateTest, NearestSinglePrecisionValue) {
  EXPECT_EQ(HitRate(0), 0.0f);
  // Compared as double so that the exact float is checked: 1.0204081535339355 is the float nearest
  // to 100 / 98.
  EXPECT_EQ(static_cast<double>(HitRate(1)), 1.0204081535339355);
  EXPECT_EQ(static_cast<double>(HitRate(2)), 2.040816307067871);
  EXPECT_EQ(HitRate(49), 50.0f);
  EXPECT_EQ(HitRate(98), 100.0f);
  // 98 * f is exact in double, so the distances to 100 * h / 98 compare exactly.
  for (int h = 0; h <= 98; ++h) {
    const float f = HitRate(h);
    const auto dist = [h](float v) { return std::fabs(98.0 * v - 100.0 * h); };
    // f must be at least as close as both of its float neighbours, so it is the nearest float and
    // not merely a close one.
    EXPECT_LE(dist(f), dist(std::nextafter(f, 1000.0f))) << h;
    EXPECT_LE(dist(f), dist(std::nextafter(f, -1000.0f))) << h;
  }
}

// Each TEST_P below runs once for each function listed in INSTANTIATE_TEST_SUITE_P.
class PredictorCases : public ::testing::TestWithParam<PredictFn> {};

// The forecaster is always 2 and the picked stock always 3, so every vote points to 3 and all 98
// back-test days are hits.
TEST_P(PredictorCases, SteadyRiseAfterSteadyFall) {
  const Series picked = Make([](int) { return 3; });
  const Series f = Make([](int) { return 2; });
  const Prediction r = GetParam()(picked.data(), f.data(), 1);
  EXPECT_EQ(r.rate20, 100.0f);
  EXPECT_EQ(r.rate100, 100.0f);
  EXPECT_EQ(r.forecast20, 3);
  EXPECT_EQ(r.forecast100, 3);
}

// Only the forecaster's newest day has class 1. Both final forecasts are 1, yet every back-test
// day is still a hit.
TEST_P(PredictorCases, UnseenNewestClassVotesOne) {
  const Series picked = Make([](int) { return 3; });
  const Series f = Make([](int d) { return d == 0 ? 1 : 4; });
  const Prediction r = GetParam()(picked.data(), f.data(), 1);
  EXPECT_EQ(r.rate20, 100.0f);
  EXPECT_EQ(r.rate100, 100.0f);
  EXPECT_EQ(r.forecast20, 1);
  EXPECT_EQ(r.forecast100, 1);
}

// The picked stock alternates 1 and 4 behind a constant forecaster, so the votes tie. Class 1
// wins, and 49 of the 98 days hit, which gives a rate of 50.
TEST_P(PredictorCases, TiesGoToTheLowestClass) {
  const Series picked = Make([](int d) { return d % 2 == 0 ? 1 : 4; });
  const Series f = Make([](int) { return 2; });
  const Prediction r = GetParam()(picked.data(), f.data(), 1);
  EXPECT_EQ(r.rate20, 50.0f);
  EXPECT_EQ(r.rate100, 50.0f);
  EXPECT_EQ(r.forecast20, 1);
  EXPECT_EQ(r.forecast100, 1);
}

// Tables accumulate over the block within a step, so the order of the series matters.
TEST_P(PredictorCases, GroupOrderChangesVotes) {
  const Series picked = Make([](int d) { return d <= 14 ? 1 : 4; });
  const Series a = Make([](int) { return 2; });
  const Series b = Make([](int d) { return d == 0 || (d >= 16 && d <= 20) ? 2 : 3; });
  const PredictFn fn = GetParam();
  // On its own, b makes the 20-day forecast 4; putting a in the same block changes it.
  EXPECT_EQ(fn(picked.data(), b.data(), 1).forecast20, 4);

  const auto ab = Block({a, b});
  const Prediction rab = fn(picked.data(), ab.data(), 2);
  EXPECT_EQ(rab.forecast20, 1);
  EXPECT_EQ(rab.rate20, HitRate(90));
  const auto ba = Block({b, a});
  // Swapping the order costs one hit: 89 against 90.
  EXPECT_EQ(fn(picked.data(), ba.data(), 2).rate20, HitRate(89));
}

TEST_P(PredictorCases, NoSeriesForecastsOne) {
  const Series picked = Make([](int d) { return 1 + (d * 7 + d / 3) % 4; });
  int falls = 0;
  // Counts the back-test days 0..97 with class 1 or 2. These are exactly the days that a constant
  // forecast of 1 hits.
  for (int s = 0; s < 98; ++s) falls += picked[s] <= 2;
  // With a null block and a count of 0 there are no votes, so every forecast is 1 and both rates
  // equal HitRate(falls).
  const Prediction r = GetParam()(picked.data(), nullptr, 0);
  EXPECT_EQ(r.forecast20, 1);
  EXPECT_EQ(r.forecast100, 1);
  EXPECT_EQ(r.rate20, HitRate(falls));
  EXPECT_EQ(r.rate100, HitRate(falls));
}

// A back-test day of class 0 is never a hit, even for a forecast of class 1.
TEST_P(PredictorCases, ClassZeroDayIsNeverAHit) {
  const Series picked = Make([](int d) { return d == 5 || d == 60 ? 0 : 1; });
  const Series f = Make([](int) { return 3; });
  const Prediction r = GetParam()(picked.data(), f.data(), 1);
  // 96 = 98 back-test days minus the two class-0 days, 5 and 60.
  EXPECT_EQ(r.rate20, HitRate(96));
  EXPECT_EQ(r.rate100, HitRate(96));
}

std::string VersionName(const ::testing::TestParamInfo<PredictFn>& p) {
  // Names follow the order of the Values list below: index 0 is the literal version and index 1 is
  // Fast.
  return p.index == 0 ? "Literal" : "Fast";
}

INSTANTIATE_TEST_SUITE_P(Versions, PredictorCases, ::testing::Values(&PredictStockLiteral, &Fast),
                         VersionName);

TEST(PredictStockTest, OutputArgumentsForm) {
  const Series picked = Make([](int) { return 3; });
  const Series f = Make([](int) { return 2; });
  // The outputs start at values the call cannot leave in place on these series, so each one is
  // shown to be written.
  float r20 = -1, r100 = -1;
  uint8_t f20 = 0, f100 = 0;
  PredictStock(picked.data(), f.data(), 1, r20, r100, f20, f100);
  EXPECT_EQ(r20, 100.0f);
  EXPECT_EQ(r100, 100.0f);
  EXPECT_EQ(f20, 3);
  EXPECT_EQ(f100, 3);
}

using predict_cases::SeriesMaker;

// ASSERT in a helper only returns from the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// to stop their loop at the first mismatch.
void ExpectSame(const Prediction& fast, const Prediction& literal, int round) {
  ASSERT_EQ(fast.rate20, literal.rate20) << "round " << round;
  ASSERT_EQ(fast.rate100, literal.rate100) << "round " << round;
  ASSERT_EQ(fast.forecast20, literal.forecast20) << "round " << round;
  ASSERT_EQ(fast.forecast100, literal.forecast100) << "round " << round;
  // The counts travel beside the rates they give.
  ASSERT_EQ(fast.hits20, literal.hits20) << "round " << round;
  ASSERT_EQ(fast.hits100, literal.hits100) << "round " << round;
  ASSERT_EQ(fast.rate20, HitRate(fast.hits20)) << "round " << round;
  ASSERT_EQ(fast.rate100, HitRate(fast.hits100)) << "round " << round;
}

TEST(PredictStockTest, FastEqualsLiteralOnSingleSeries) {
  SeriesMaker maker(11);
  for (int round = 0; round < 12000; ++round) {
    const Series picked = maker.Next();
    // Passing &picked lets the maker produce near copies of the picked series, shifted by one day.
    const Series f = maker.Next(&picked);
    ASSERT_NO_FATAL_FAILURE(ExpectSame(PredictStock(picked.data(), f.data(), 1),
                                       PredictStockLiteral(picked.data(), f.data(), 1), round));
  }
}

TEST(PredictStockTest, FastEqualsLiteralOnGroups) {
  SeriesMaker maker(12);
  for (int round = 0; round < 700; ++round) {
    // Every fourth round uses a group of 2..31 series; the other rounds use 20.
    const int count = round % 4 == 0 ? 2 + static_cast<int>(maker.rng()() % 30) : 20;
    const Series picked = maker.Next();
    std::vector<uint8_t> block;
    for (int i = 0; i < count; ++i) {
      const Series s = maker.Next(&picked);
      block.insert(block.end(), s.begin(), s.end());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(PredictStock(picked.data(), block.data(), count),
                                       PredictStockLiteral(picked.data(), block.data(), count),
                                       round));
  }
}

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {

// One pass over a longer back-test gives, for every shift k, the hits of the plain
// back-test on both series moved k days back; random classes 0..4, class 0 included, and
// runs of one class (votes tied and decided by the lowest class).
TEST(PredictStockTest, ShiftedHitCountsEqualShiftedBackTests) {
  // The series are 40 days longer than kSeriesDays, so every shift k in 0..40 still leaves a full
  // series.
  constexpr int kShifts = 40;
  std::mt19937_64 rng(31);
  for (int round = 0; round < 30; ++round) {
    std::vector<uint8_t> picked(kSeriesDays + kShifts), series(kSeriesDays + kShifts);
    for (size_t d = 0; d < picked.size(); ++d) {
      // One round in three gives the picked stock alternating 60-day runs of 3 and 4. One in five
      // gives the series a 7-day cycle through 1..4. The other rounds use random classes 0..4.
      picked[d] = static_cast<uint8_t>(round % 3 == 0 ? 3 + d / 60 % 2 : rng() % 5);
      series[d] = static_cast<uint8_t>(round % 5 == 0 ? 1 + d / 7 % 4 : rng() % 5);
    }
    // One entry for each shift 0..kShifts, so each array holds 41 counts.
    uint8_t hits20[kShifts + 1], hits100[kShifts + 1];
    ShiftedHitCounts(picked.data(), series.data(), kShifts, hits20, hits100);
    for (int k = 0; k <= kShifts; ++k) {
      // Moving both pointers by k makes the plain back-test start k days back, which is the shift
      // that hits20[k] and hits100[k] describe.
      const Prediction p = PredictStock(picked.data() + k, series.data() + k, 1);
      ASSERT_EQ(HitRate(hits20[k]), p.rate20) << round << " " << k;
      ASSERT_EQ(HitRate(hits100[k]), p.rate100) << round << " " << k;
    }
  }
}

}  // namespace
}  // namespace torivane
