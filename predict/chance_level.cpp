#include "predict/chance_level.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The vote by SSE4.1's packed minimum (one instruction, written out so that the rest of the
// file keeps the base instruction set), used where the processor has it.
#define TORIVANE_MINPOS 1
#endif

#include "predict/prediction_steps.h"
#include "predict/predictor.h"

namespace torivane {

void ChanceProgress::operator()(int n) {
  if (!reporting_ || n <= reported_) return;
  reported_ = n;
  control_.Report(n, rotations_,
                  "偶然水準計算中 " + std::to_string(n) + " / " + std::to_string(rotations_));
}

namespace {

constexpr int kMaxHits = kBackTestDays;

// Whether rows of each hit count stand in falling index among their equals.
const std::array<bool, kMaxHits + 1>& FallingIndexTies() {
  static const std::array<bool, kMaxHits + 1> table = [] {
    std::array<bool, kMaxHits + 1> t{};
    for (const int h : HitCountsBeforeEquals()) t[h] = true;
    return t;
  }();
  return table;
}

// Each series' read days twice over: series i rotated by s reads its day d (0..198) at
// [i * 2 * kReadDays + s + d], so a rotation moves a pointer instead of copying the series.
std::vector<uint8_t> ReadDaysTwice(const std::vector<const uint8_t*>& classes) {
  std::vector<uint8_t> twice(classes.size() * 2 * kReadDays);
  for (size_t i = 0; i < classes.size(); ++i) {
    uint8_t* row = twice.data() + i * 2 * kReadDays;
    std::copy(classes[i], classes[i] + kReadDays, row);
    std::copy(classes[i], classes[i] + kReadDays, row + kReadDays);
  }
  return twice;
}

// The back-test hits of the group forecast of `count` (at most kChanceGroupSize) series for one
// window (`window` learning days), as PredictStock(picked, the series one after the other,
// count) counts them; series k reads its day d (0..198) at series[k][d]. Each series votes on
// the column of its own newest class in the sum of the count tables of series 0..k; the group
// forecast is the vote over those votes. A column is packed into one word: rows 1..4 in 16-bit
// fields (at most 20 * 100 per field, so four times that still fits).
template <bool kMinPos>
[[gnu::always_inline]] inline int GroupHitsT(const uint8_t* picked, const uint8_t* const* series,
                                             int count, int window) {
  constexpr uint64_t kInc[5] = {0, 1, uint64_t{1} << 16, uint64_t{1} << 32, uint64_t{1} << 48};
  uint64_t win[kChanceGroupSize][5] = {};
  for (int k = 0; k < count; ++k) {
    // Even and odd days into tables of their own, so that fewer updates wait for the one before.
    const uint8_t* f = series[k];
    uint64_t even[5] = {0, 0, 0, 0, 0};
    uint64_t odd[5] = {0, 0, 0, 0, 0};
    for (int d = 0; d + 1 < window; d += 2) {
      even[f[d + 1]] += kInc[picked[d]];
      odd[f[d + 2]] += kInc[picked[d + 1]];
    }
    if (window % 2 != 0) even[f[window]] += kInc[picked[window - 1]];
    for (int c = 0; c < 5; ++c) win[k][c] = even[c] + odd[c];
  }
  int hits = 0;
  for (int s = 0; s < kBackTestDays; ++s) {
    const uint64_t leave = kInc[picked[s]];
    const uint64_t enter = kInc[picked[s + window]];
    uint64_t sum[5] = {0, 0, 0, 0, 0};
    uint64_t tally = 0;  // the votes for classes 1..4 in 16-bit fields, as the windows
    // All windows move first: reading a word back right after storing into it would stall.
    for (int k = 0; k < count; ++k) {
      const uint8_t* f = series[k];
      win[k][f[s + 1]] -= leave;
      win[k][f[s + window + 1]] += enter;
    }
    for (int k = 0; k < count; ++k) {
      const uint8_t c = series[k][s + 1];
      for (int col = 0; col < 5; ++col) sum[col] += win[k][col];
        // Each count keyed as count * 4 + (4 - class): the greatest key has the greatest count
        // and, among equal counts, the lowest class (Vote's order), with no branch.
#if defined(TORIVANE_MINPOS)
      if constexpr (kMinPos) {
        // The least complement is the greatest count, and the lowest field wins a tie; the
        // fields above the four complement to 0xFFFF, which no count reaches.
        const __m128i flipped =
            _mm_xor_si128(_mm_cvtsi64_si128(static_cast<long long>(sum[c])), _mm_set1_epi32(-1));
        __m128i least;  // phminposuw: the least field in bits 0..15, its index in 16..18
        asm("phminposuw %1, %0" : "=x"(least) : "x"(flipped));
        const int field = _mm_extract_epi16(least, 1);
        tally += uint64_t{1} << (16 * field);
        continue;
      }
#endif
      const uint64_t key = (sum[c] << 2) | 0x0000000100020003ULL;
      const uint64_t m = std::max(std::max(key & 0xFFFF, (key >> 16) & 0xFFFF),
                                  std::max((key >> 32) & 0xFFFF, key >> 48));
      tally += uint64_t{1} << (16 * (3 - (m & 3)));
    }
    const uint8_t forecast =
        Vote(static_cast<int>(tally & 0xFFFF), static_cast<int>((tally >> 16) & 0xFFFF),
             static_cast<int>((tally >> 32) & 0xFFFF), static_cast<int>(tally >> 48));
    hits += ForecastHit(forecast, picked[s]) ? 1 : 0;
  }
  return hits;
}

#if defined(TORIVANE_MINPOS)
int GroupHitsMinPos(const uint8_t* picked, const uint8_t* const* series, int count, int window) {
  return GroupHitsT<true>(picked, series, count, window);
}
#endif

int GroupHits(const uint8_t* picked, const uint8_t* const* series, int count, int window) {
#if defined(TORIVANE_MINPOS)
  static const bool minPos = __builtin_cpu_supports("sse4.1");
  if (minPos) return GroupHitsMinPos(picked, series, count, window);
#endif
  return GroupHitsT<false>(picked, series, count, window);
}

// Calls f(i) for every i < n with hits[i] >= t, in rising order; 16 counts at a time where
// the processor has vectors (a group with none of them costs one comparison).
template <typename F>
void ForEachAtLeast(const uint8_t* hits, int n, int t, F&& f) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, tv), x)));
    while (mask != 0) {
      f(i + __builtin_ctz(mask));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i)
    if (hits[i] >= t) f(i);
}

// How many i < n have hits[i] >= t.
int CountAtLeast(const uint8_t* hits, int n, int t) {
  int count = 0;
  int i = 0;
#if defined(__SSE2__)
  const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = _mm_setzero_si128();  // two 64-bit sums of the bytes that are 1
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hits + i));
    const __m128i atLeast = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, tv), x), one);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(atLeast, _mm_setzero_si128()));
  }
  count = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
#endif
  for (; i < n; ++i) count += hits[i] >= t ? 1 : 0;
  return count;
}

// The figures of one rotation from its stocks' hit counts (`hits20`, `hits100`, one per
// stock) and the shifts the rotation drew: stock i's at shifts[i / 64 * shiftStride + i % 64].
// With `twice` (ReadDaysTwice) the group reads the rotated series in place; without it each is
// rotated into a copy and scored by PredictStock (the plain way).
RotationFigures Figures(const std::vector<const uint8_t*>& classes, int pickedIndex,
                        const uint8_t* hits20, const uint8_t* hits100, const uint16_t* shifts,
                        size_t shiftStride, bool groups = true, const uint8_t* twice = nullptr) {
  auto shiftOf = [&](int i) { return shifts[i / kLaneBlock * shiftStride + i % kLaneBlock]; };
  const int total = static_cast<int>(classes.size());
  const uint8_t* picked = classes[pickedIndex];
  RotationFigures fig;
  for (const bool longWindow : {false, true}) {
    const uint8_t* hits = longWindow ? hits100 : hits20;
    const std::vector<int> order = RankByHits(hits, total, pickedIndex, kChanceGroupSize);
    WindowChance& w = longWindow ? fig.w100 : fig.w20;
    if (order.empty()) continue;
    w.best = hits[order.front()];
    w.twentieth = hits[order.back()];
    if (!groups) continue;
    const int count = static_cast<int>(order.size());
    if (twice) {
      const uint8_t* rotated[kChanceGroupSize];
      for (int k = 0; k < count; ++k)
        rotated[k] = twice + static_cast<size_t>(order[k]) * 2 * kReadDays + shiftOf(order[k]);
      w.group = GroupHits(picked, rotated, count, longWindow ? kLongWindow : kShortWindow);
      continue;
    }
    std::vector<uint8_t> block(static_cast<size_t>(count) * kSeriesDays);
    for (int k = 0; k < count; ++k)
      RotateSeries(classes[order[k]], shiftOf(order[k]), block.data() + k * kSeriesDays);
    const Prediction group = PredictStock(picked, block.data(), count);
    w.group = longWindow ? group.hits100 : group.hits20;
  }
  return fig;
}

ChanceLevel Summarize(const std::vector<RotationFigures>& figs) {
  ChanceLevel out;
  out.rotations = static_cast<int>(figs.size());
  auto pick = [&](auto member) {
    std::vector<int> v;
    v.reserve(figs.size());
    for (const RotationFigures& f : figs) v.push_back(member(f));
    return ChancePercentile(std::move(v));
  };
  out.w20.best = pick([](const RotationFigures& f) { return f.w20.best; });
  out.w20.twentieth = pick([](const RotationFigures& f) { return f.w20.twentieth; });
  out.w20.group = pick([](const RotationFigures& f) { return f.w20.group; });
  out.w100.best = pick([](const RotationFigures& f) { return f.w100.best; });
  out.w100.twentieth = pick([](const RotationFigures& f) { return f.w100.twentieth; });
  out.w100.group = pick([](const RotationFigures& f) { return f.w100.group; });
  return out;
}

void DrawShifts(uint64_t seed, int rotation, int total, uint16_t* shifts) {
  RotationRng rng = RotationStream(seed, rotation);
  for (int i = 0; i < total; ++i) shifts[i] = rng.Shift();
}

}  // namespace

RotationRng RotationStream(uint64_t seed, int rotation) {
  SplitMix64 mix(seed ^ (0xD1B54A32D192ED03ULL * static_cast<uint64_t>(rotation + 1)));
  return RotationRng(mix.Next());
}

int Percentile95(std::vector<int> values) {
  if (values.empty()) return 0;
  const size_t n = values.size();
  const size_t rank = (95 * n + 99) / 100;  // ceil(0.95 n), at least 1
  std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
  return values[rank - 1];
}

int ChancePercentile(std::vector<int> values) {
  if (values.empty()) return 0;
  const size_t n = values.size();
  const size_t rank = std::min(n, (975 * (n + 1) + 999) / 1000);  // ceil(0.975 (n + 1))
  std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
  return values[rank - 1];
}

std::vector<int> RankByHits(const uint8_t* hits, int count, int skip, int limit) {
  std::vector<int> order;
  if (limit <= 0) return order;
  // The lowest count that reaches into the first `limit` rows: the greatest t (at most 99,
  // counts above 98 standing together) that at least `limit` rows reach, else 0. Found by
  // halving, each step one pass that counts the rows at t or above.
  auto reaching = [&](int t) {
    int n = CountAtLeast(hits, count, t);
    if (skip >= 0 && skip < count && hits[skip] >= t) --n;
    return n;
  };
  int low = 0, high = kMaxHits + 1;  // reaching(low) >= limit holds or low is 0
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    if (reaching(mid) >= limit) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const int threshold = low;
  ForEachAtLeast(hits, count, threshold, [&](int i) {
    if (i != skip) order.push_back(i);
  });
  const auto& falling = FallingIndexTies();
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (hits[a] != hits[b]) return hits[a] > hits[b];
    return hits[a] <= kMaxHits && falling[hits[a]] ? a > b : a < b;
  });
  if (static_cast<int>(order.size()) > limit) order.resize(static_cast<size_t>(limit));
  return order;
}

std::vector<uint8_t> WindowHits(const std::vector<CandidateScore>& scores, bool longWindow) {
  std::vector<uint8_t> hits(scores.size());
  for (size_t i = 0; i < scores.size(); ++i)
    hits[i] = longWindow ? scores[i].hits100 : scores[i].hits20;
  return hits;
}

std::optional<ChanceLevel> ComputeChanceLevel(const std::vector<const uint8_t*>& classes,
                                              int pickedIndex, uint64_t seed,
                                              const RunControl& control, int rotations,
                                              std::vector<RotationFigures>* perRotation,
                                              bool groups) {
  const int total = static_cast<int>(classes.size());
  if (pickedIndex < 0 || pickedIndex >= total) return ChanceLevel{};
  rotations = std::max(rotations, 0);
  std::vector<RotationFigures> figs(static_cast<size_t>(rotations));
  // Only the calling thread reports, so a count it did not see is reported at the end.
  ChanceProgress report(control, rotations);

  // Every rotation's shifts, drawn up front, block by block: stock i's shift in rotation r at
  // [(i / 64 * rotations + r) * 64 + i % 64], so that a block's shifts lie together.
  const size_t blockShifts = static_cast<size_t>(rotations) * kLaneBlock;
  // Filled before they are read: no zeroing.
  const auto shifts = std::make_unique_for_overwrite<uint16_t[]>(
      static_cast<size_t>((total + kLaneBlock - 1) / kLaneBlock) * blockShifts);
  // Each rotation draws from a stream of its own, so they are drawn on all cores.
  const bool drawn = ParallelFor(
      rotations, control,
      [&](int r) {
        RotationRng rng = RotationStream(seed, r);
        uint16_t* row = shifts.get() + static_cast<size_t>(r) * kLaneBlock;
        for (int i = 0; i < total; ++i)
          row[i / kLaneBlock * blockShifts + i % kLaneBlock] = rng.Shift();
      },
      [](int) {});
  if (!drawn) return std::nullopt;

  // A stock's hit counts depend on its shift alone, not on the rotation that drew it. So each
  // stock is scored once at every shift a rotation can draw (in vector lanes side by side, read
  // from its read days laid out twice over: a shift moves a pointer), block by block of 64
  // stocks; each rotation's counts are then copied out of the block's counts by shift, into a
  // row per rotation: stock i of rotation r at [r * total + i].
  const std::vector<uint8_t> twice = ReadDaysTwice(classes);
  const RotationPicked rotationPicked(classes[pickedIndex]);
  const int blocks = (total + kLaneBlock - 1) / kLaneBlock;
  const auto rotated20 =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(rotations) * total);
  const auto rotated100 =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(rotations) * total);
  // Scoring the blocks is most of the work: it counts as the first half of the progress.
  const bool scored = ParallelFor(
      blocks, control,
      [&](int b) {
        const int first = b * kLaneBlock;
        const int lanesUsed = std::min(kLaneBlock, total - first);
        thread_local std::vector<uint8_t> byShift;
        byShift.resize(2 * static_cast<size_t>(kReadDays) * kLaneBlock);
        // Stock first + l at shift s: [l * kReadDays + s].
        uint8_t* const by20 = byShift.data();
        uint8_t* const by100 = by20 + static_cast<size_t>(kReadDays) * kLaneBlock;
        for (int l = 0; l < lanesUsed; ++l) {
          if (first + l == pickedIndex) continue;
          ScoreSeriesRotations(
              rotationPicked, twice.data() + static_cast<size_t>(first + l) * 2 * kReadDays,
              kMinShift, kReadDays - kMinShift, by20 + l * kReadDays, by100 + l * kReadDays);
        }
        for (int r = 0; r < rotations; ++r) {
          const size_t row = static_cast<size_t>(r) * total + first;
          const uint16_t* s = shifts.get() + b * blockShifts + static_cast<size_t>(r) * kLaneBlock;
          uint8_t* const to20 = rotated20.get() + row;
          uint8_t* const to100 = rotated100.get() + row;
          for (int l = 0; l < lanesUsed; ++l) {
            const int at = l * kReadDays + s[l];
            to20[l] = by20[at];
            to100[l] = by100[at];
          }
          if (pickedIndex >= first && pickedIndex < first + lanesUsed) {
            to20[pickedIndex - first] = 0;
            to100[pickedIndex - first] = 0;
          }
        }
      },
      [&](int done) { report(static_cast<int>(int64_t{done} * rotations / (2 * blocks))); });
  if (!scored) return std::nullopt;

  const bool ok = ParallelFor(
      rotations, control,
      [&](int r) {
        const size_t row = static_cast<size_t>(r) * total;
        figs[r] = Figures(classes, pickedIndex, rotated20.get() + row, rotated100.get() + row,
                          shifts.get() + static_cast<size_t>(r) * kLaneBlock, blockShifts, groups,
                          twice.data());
      },
      [&](int done) { report((rotations + done) / 2); });
  if (!ok) return std::nullopt;
  if (report.reported() < rotations) report(rotations);
  if (perRotation) *perRotation = figs;
  return Summarize(figs);
}

ChanceLevel ComputeChanceLevelPlain(const std::vector<const uint8_t*>& classes, int pickedIndex,
                                    uint64_t seed, int rotations,
                                    std::vector<RotationFigures>* perRotation) {
  const int total = static_cast<int>(classes.size());
  if (pickedIndex < 0 || pickedIndex >= total) return ChanceLevel{};
  std::vector<RotationFigures> figs;
  std::vector<uint16_t> shifts(static_cast<size_t>(total));
  std::vector<CandidateScore> scores(static_cast<size_t>(total));
  uint8_t rotated[kSeriesDays];
  for (int r = 0; r < rotations; ++r) {
    DrawShifts(seed, r, total, shifts.data());
    for (int i = 0; i < total; ++i) {
      if (i == pickedIndex) continue;
      RotateSeries(classes[i], shifts[i], rotated);
      const Prediction p = PredictStock(classes[pickedIndex], rotated, 1);
      scores[i] = {p.hits20, p.hits100, p.forecast20, p.forecast100};
    }
    const std::vector<uint8_t> hits20 = WindowHits(scores, false);
    const std::vector<uint8_t> hits100 = WindowHits(scores, true);
    figs.push_back(
        Figures(classes, pickedIndex, hits20.data(), hits100.data(), shifts.data(), kLaneBlock));
  }
  if (perRotation) *perRotation = figs;
  return Summarize(figs);
}

}  // namespace torivane
