#include "predict/batch_predictor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "predict/predictor.h"
#include "tests/predict/series_cases.h"

namespace torivane {
namespace {

using predict_cases::FixedSeries;
using predict_cases::Series;
using predict_cases::SeriesMaker;

// Every kernel width this processor runs: the scalar one and each vector width up to the
// widest.
std::vector<int> Widths() {
  ForceKernelWidth(0);
  const int best = KernelWidth();
  std::vector<int> widths{1};
  for (int w = 16; w <= best; w *= 2) widths.push_back(w);
  return widths;
}

struct WidthGuard {
  explicit WidthGuard(int w) { ForceKernelWidth(w); }
  ~WidthGuard() { ForceKernelWidth(0); }
};

void ExpectLikeLiteral(const Series& picked, const uint8_t* candidate, const CandidateScore& got,
                       const char* what, int width, int index) {
  const Prediction want = PredictStockLiteral(picked.data(), candidate, 1);
  ASSERT_EQ(HitRate(got.hits20), want.rate20) << what << " width " << width << " series " << index;
  ASSERT_EQ(HitRate(got.hits100), want.rate100)
      << what << " width " << width << " series " << index;
  ASSERT_EQ(got.forecast20, want.forecast20) << what << " width " << width << " series " << index;
  ASSERT_EQ(got.forecast100, want.forecast100) << what << " width " << width << " series " << index;
}

// Candidate sets: the fixed shapes against each other, and generated ones (ties, class 0,
// near copies of the picked series), in counts that fill blocks partly.
struct CaseSet {
  Series picked;
  std::vector<Series> candidates;
};

std::vector<CaseSet> Cases() {
  std::vector<CaseSet> sets;
  const std::vector<Series> fixed = FixedSeries();
  for (const Series& p : fixed) sets.push_back({p, fixed});
  SeriesMaker maker(21);
  for (int round = 0; round < 24; ++round) {
    CaseSet set{maker.Next(), {}};
    const int count = round % 3 == 0 ? 1 + static_cast<int>(maker.rng()() % 70) : 130;
    for (int i = 0; i < count; ++i) set.candidates.push_back(maker.Next(&set.picked));
    for (const Series& f : fixed)
      if (round % 4 == 0) set.candidates.push_back(f);
    sets.push_back(set);
  }
  return sets;
}

TEST(BatchKernelTest, EqualsLiteralAtEveryWidth) {
  const std::vector<CaseSet> sets = Cases();
  for (const int width : Widths()) {
    WidthGuard guard(width);
    for (const CaseSet& set : sets) {
      const std::vector<const uint8_t*> ptrs = predict_cases::Pointers(set.candidates);
      const std::vector<CandidateScore> got = ScoreCandidates(set.picked.data(), ptrs);
      ASSERT_EQ(got.size(), set.candidates.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(
            ExpectLikeLiteral(set.picked, ptrs[i], got[i], "lanes", width, static_cast<int>(i)));
    }
  }
}

// Rotated layout: the same scores as the literal predictor on a rotated copy, and days
// 199..249 never matter.
TEST(BatchKernelTest, RotatedLayoutEqualsLiteralOnRotatedCopies) {
  SeriesMaker maker(22);
  for (const int width : Widths()) {
    WidthGuard guard(width);
    for (int round = 0; round < 6; ++round) {
      const Series picked = maker.Next();
      std::vector<Series> cands;
      std::vector<uint16_t> shifts;
      for (int i = 0; i < 100; ++i) {
        cands.push_back(maker.Next(&picked));
        shifts.push_back(static_cast<uint16_t>(i % 7 == 0 ? 0 : maker.rng()() % kReadDays));
      }
      const std::vector<const uint8_t*> ptrs = predict_cases::Pointers(cands);
      LaneMajor lanes;
      TransposeSeries(ptrs.data(), static_cast<int>(ptrs.size()), shifts.data(), lanes);
      const std::vector<CandidateScore> got = ScoreLanes(picked.data(), lanes);
      for (size_t i = 0; i < cands.size(); ++i) {
        Series rotated{};
        RotateSeries(cands[i].data(), shifts[i], rotated.data());
        for (int d = kReadDays; d < 250; ++d) rotated[d] = static_cast<uint8_t>(1 + d % 4);
        ASSERT_NO_FATAL_FAILURE(ExpectLikeLiteral(picked, rotated.data(), got[i], "rotated", width,
                                                  static_cast<int>(i)));
      }
    }
  }
}

// One series at many shifts at once (shifts in the lanes): each shift's counts as the literal
// predictor gives them for the rotated copy, for the fixed shapes and generated ones (ties,
// class 0 in either series, near copies of the picked one), over ranges that fill the lanes
// partly and end at the last shift; counts outside the range stay untouched.
TEST(BatchKernelTest, SeriesRotationsEqualLiteralOnRotatedCopies) {
  SeriesMaker maker(24);
  const std::vector<Series> fixed = FixedSeries();
  for (int round = 0; round < 4; ++round) {
    const Series picked = round < 2 ? fixed[round == 0 ? 7 : 9] : maker.Next();
    const RotationPicked prepared(picked.data());
    std::vector<Series> cands = fixed;
    for (int i = 0; i < 6; ++i) cands.push_back(maker.Next(&picked));
    for (const int width : Widths()) {
      WidthGuard guard(width);
      for (size_t i = 0; i < cands.size(); ++i) {
        uint8_t twice[2 * kReadDays];
        for (int d = 0; d < 2 * kReadDays; ++d) twice[d] = cands[i][d % kReadDays];
        const int first = static_cast<int>((i * 37 + static_cast<size_t>(round) * 11) % 60);
        const int last = i % 2 ? kReadDays - 1 : 194 - static_cast<int>(i % 5);
        uint8_t h20[kReadDays], h100[kReadDays];
        std::fill(h20, h20 + kReadDays, uint8_t{200});
        std::fill(h100, h100 + kReadDays, uint8_t{200});
        ScoreSeriesRotations(prepared, twice, first, last, h20, h100);
        for (int s = 0; s < kReadDays; ++s) {
          if (s < first || s > last) {
            ASSERT_EQ(h20[s], 200);
            ASSERT_EQ(h100[s], 200);
            continue;
          }
          Series rotated{};
          RotateSeries(cands[i].data(), s, rotated.data());
          const Prediction want = PredictStockLiteral(picked.data(), rotated.data(), 1);
          ASSERT_EQ(h20[s], want.hits20) << "width " << width << " shift " << s << " series " << i;
          ASSERT_EQ(h100[s], want.hits100)
              << "width " << width << " shift " << s << " series " << i;
        }
      }
    }
  }
}

// Up to 64 series side by side over a longer back-test: for every shift the counts of the
// one-series pass, with blocks filled partly or not, with or without class 0 on a read day
// (the fixed shapes 0..6 have none before day 249, which only the most shifts read), and
// shifts from none to the most.
TEST(BatchKernelTest, ShiftedLanesEqualOneSeriesPass) {
  SeriesMaker maker(25);
  const std::vector<Series> fixed = FixedSeries();
  for (int round = 0; round < 5; ++round) {
    const Series picked = round < 2 ? fixed[round == 0 ? 3 : 9] : maker.Next();
    std::vector<Series> cands(fixed.begin(), fixed.begin() + (round == 1 ? 7 : 10));
    const int extra = round == 1 ? 0 : (round == 4 ? kLaneBlock - 10 : 5 + 13 * round);
    for (int i = 0; i < extra; ++i) cands.push_back(maker.Next(&picked));
    const std::vector<const uint8_t*> ptrs = predict_cases::Pointers(cands);
    const int count = static_cast<int>(cands.size());
    for (const int shifts : {0, 1, 40, kMaxShifts}) {
      for (const int width : Widths()) {
        WidthGuard guard(width);
        std::vector<uint8_t> h20((shifts + 1) * kLaneBlock), h100((shifts + 1) * kLaneBlock);
        ShiftedHitsOfSeries(picked.data(), ptrs.data(), count, shifts, h20.data(), h100.data());
        for (int l = 0; l < count; ++l) {
          uint8_t w20[kMaxShifts + 1], w100[kMaxShifts + 1];
          ShiftedHitCounts(picked.data(), ptrs[l], shifts, w20, w100);
          for (int k = 0; k <= shifts; ++k) {
            ASSERT_EQ(h20[k * kLaneBlock + l], w20[k])
                << "round " << round << " width " << width << " shift " << k << " series " << l;
            ASSERT_EQ(h100[k * kLaneBlock + l], w100[k])
                << "round " << round << " width " << width << " shift " << k << " series " << l;
          }
        }
      }
    }
  }
}

// The picked-lane kernel: many picked series in lanes, one forecasting series per call
// (groups of 4 and the rest), against the literal predictor.
TEST(BatchKernelTest, PickedLanesEqualLiteral) {
  SeriesMaker maker(23);
  std::vector<Series> picked = FixedSeries();
  while (picked.size() < 150) picked.push_back(maker.Next());
  std::vector<Series> cands = FixedSeries();
  for (int i = 0; i < 11; ++i) cands.push_back(maker.Next(&picked[static_cast<size_t>(i) * 7]));
  const std::vector<const uint8_t*> pp = predict_cases::Pointers(picked);
  const std::vector<const uint8_t*> cp = predict_cases::Pointers(cands);
  LaneMajor lanes;
  TransposeSeries(pp.data(), static_cast<int>(pp.size()), nullptr, lanes);
  const int n = static_cast<int>(cp.size());
  std::vector<uint8_t> h20(static_cast<size_t>(n) * kLaneBlock), h100(h20.size());
  for (const int width : Widths()) {
    WidthGuard guard(width);
    for (int b = 0; b < lanes.Blocks(); ++b) {
      ScoreAgainstPicked(lanes, b, cp.data(), n, h20.data(), h100.data());
      for (int j = 0; j < n; ++j) {
        for (int l = 0; l < kLaneBlock && b * kLaneBlock + l < lanes.count; ++l) {
          const int p = b * kLaneBlock + l;
          const Prediction want = PredictStockLiteral(pp[p], cp[j], 1);
          ASSERT_EQ(HitRate(h20[j * kLaneBlock + l]), want.rate20)
              << "width " << width << " picked " << p << " series " << j;
          ASSERT_EQ(HitRate(h100[j * kLaneBlock + l]), want.rate100)
              << "width " << width << " picked " << p << " series " << j;
        }
      }
    }
  }
}

TEST(BatchKernelTest, RotateSeriesWrapsOverTheReadDays) {
  Series s{};
  for (int d = 0; d < 250; ++d) s[d] = static_cast<uint8_t>(d);
  Series r{};
  RotateSeries(s.data(), 5, r.data());
  EXPECT_EQ(r[0], 5);
  EXPECT_EQ(r[193], 198);
  EXPECT_EQ(r[194], 0);
  EXPECT_EQ(r[198], 4);
  EXPECT_EQ(r[199], 199);
  EXPECT_EQ(r[249], 249);
}

}  // namespace
}  // namespace torivane
