#include "predict/batch_predictor.h"

#include "predict/predictor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torivane {

namespace {

constexpr int kSteps = kBackTestDays;
constexpr int kLong = kLongWindow;
constexpr int kShort = kShortWindow;
constexpr int kSeries = kSeriesDays;

// ---- Scalar version: one lane at a time, for builds without vector extensions ----------

[[maybe_unused]] void ScoreLaneScalar(const uint8_t* picked, const uint8_t* block, int lane,
                                      CandidateScore& out) {
  auto f = [&](int d) { return block[d * kLaneBlock + lane]; };
  int t20[5][5] = {};
  int t100[5][5] = {};
  for (int k = 0; k < kLong; ++k) {
    if (k < kShort) ++t20[picked[k]][f(k + 1)];
    ++t100[picked[k]][f(k + 1)];
  }
  const uint8_t c0 = f(0);
  out.forecast20 = Vote(t20[1][c0], t20[2][c0], t20[3][c0], t20[4][c0]);
  out.forecast100 = Vote(t100[1][c0], t100[2][c0], t100[3][c0], t100[4][c0]);
  int h20 = 0, h100 = 0;
  for (int s = 0; s < kSteps; ++s) {
    const uint8_t c = f(s + 1);
    --t20[picked[s]][c];
    --t100[picked[s]][c];
    ++t20[picked[s + kShort]][f(s + kShort + 1)];
    ++t100[picked[s + kLong]][f(s + kLong + 1)];
    const uint8_t a = picked[s];
    if (a == 0) continue;
    const bool fall20 = std::max(t20[1][c], t20[2][c]) >= std::max(t20[3][c], t20[4][c]);
    const bool fall100 = std::max(t100[1][c], t100[2][c]) >= std::max(t100[3][c], t100[4][c]);
    h20 += fall20 == (a <= 2);
    h100 += fall100 == (a <= 2);
  }
  out.hits20 = static_cast<uint8_t>(h20);
  out.hits100 = static_cast<uint8_t>(h100);
}

#if defined(__GNUC__) || defined(__clang__)
#define TORIVANE_VECTOR_KERNEL 1

typedef int8_t V16 __attribute__((vector_size(16)));
typedef int8_t V32 __attribute__((vector_size(32)));
typedef int8_t V64 __attribute__((vector_size(64)));
typedef uint8_t U16 __attribute__((vector_size(16)));
typedef uint8_t U32 __attribute__((vector_size(32)));
typedef uint8_t U64 __attribute__((vector_size(64)));

// The lanes hold counts 0..100, so signed bytes compare them correctly. Comparisons give
// -1 (all bits) or 0 per lane: subtracting a comparison adds 1 where it holds.
//
// Row p of a table is the picked class, column f the forecasting class. Row 0 is never
// read. With `kZeros` false no lane holds class 0 on a read day, so column 0 is left out.
// What the kernel needs of the picked series, worked out once per block for all its lanes.
struct PickedPlan {
  // The days (k + 1) of the learning pairs k = 0..99 of step -1 whose picked class is p, in
  // rising order; the first shortCount[p] of them are pairs of the short window (k < 20).
  uint8_t learnDays[5][kLong];
  int learnCount[5];
  int shortCount[5];
  // Per step the hit for an actual fall and for an actual rise: all bits or none, both none on
  // a day of class 0 (never a hit).
  int8_t fallHit[kSteps + kMaxShifts];
  int8_t riseHit[kSteps + kMaxShifts];

  // `steps` back-test steps (kSteps..kSteps + kMaxShifts) read picked days 0..steps + 99.
  explicit PickedPlan(const uint8_t* picked, int steps = kSteps) {
    for (int p = 0; p < 5; ++p) learnCount[p] = shortCount[p] = 0;
    for (int k = 0; k < kLong; ++k) {
      const int p = picked[k];
      learnDays[p][learnCount[p]++] = static_cast<uint8_t>(k + 1);
      if (k < kShort) ++shortCount[p];
    }
    for (int s = 0; s < steps; ++s) {
      fallHit[s] = static_cast<int8_t>(picked[s] == 1 || picked[s] == 2 ? -1 : 0);
      riseHit[s] = static_cast<int8_t>(picked[s] >= 3 ? -1 : 0);
    }
  }
};

template <typename V>
[[gnu::always_inline]] inline void LoadDay(V& v, const uint8_t* cls, int d) {
  std::memcpy(&v, cls + d * kLaneBlock, sizeof v);
}

// The back-test of `steps` steps (98 for a score, more for shifted back-tests) over the lanes
// of `cls`. Each step's hits go to sink(s, hit20, hit100), -1 in a lane with a hit and 0
// elsewhere; the forecasts for the coming day go to `out` when it is given.
template <typename V, bool kZeros, typename Sink>
[[gnu::always_inline]] inline void KernelSteps(const uint8_t* picked, const PickedPlan& plan,
                                               const uint8_t* cls, int steps, CandidateScore* out,
                                               Sink&& sink) {
  constexpr int L = sizeof(V);
  constexpr int F0 = kZeros ? 0 : 1;  // first column kept
  const V zero = {};
  // t[p][f]: row p the picked class, column f the forecasting class. Row 0 takes the pairs of
  // picked class 0 so that no update has to test for it; it is never read.
  V t20[5][5];
  V t100[5][5];
  for (int p = 0; p < 5; ++p)
    for (int f = 0; f < 5; ++f) t20[p][f] = t100[p][f] = zero;

  // The windows of step -1, row by row so that each row's counts stay in registers.
  for (int p = 1; p < 5; ++p) {
    V n[5] = {zero, zero, zero, zero, zero};
    const uint8_t* days = plan.learnDays[p];
    for (int i = 0; i < plan.learnCount[p]; ++i) {
      if (i == plan.shortCount[p])
        for (int f = F0; f < 5; ++f) t20[p][f] = n[f];
      V c;
      LoadDay(c, cls, days[i]);
#pragma GCC unroll 5
      for (int f = F0; f < 5; ++f) n[f] -= c == static_cast<int8_t>(f);
    }
    if (plan.learnCount[p] == plan.shortCount[p])
      for (int f = F0; f < 5; ++f) t20[p][f] = n[f];
    for (int f = F0; f < 5; ++f) t100[p][f] = n[f];
  }

  // Forecasts for the coming day: the full vote, lane by lane.
  if (out != nullptr) {
    V c;
    LoadDay(c, cls, 0);
    alignas(64) int8_t n20[5][L];
    alignas(64) int8_t n100[5][L];
    for (int p = 1; p < 5; ++p) {
      V a = zero, b = zero;
      for (int f = F0; f < 5; ++f) {
        const V m = c == static_cast<int8_t>(f);
        a |= t20[p][f] & m;
        b |= t100[p][f] & m;
      }
      std::memcpy(n20[p], &a, L);
      std::memcpy(n100[p], &b, L);
    }
    for (int l = 0; l < L; ++l) {
      out[l].forecast20 = Vote(n20[1][l], n20[2][l], n20[3][l], n20[4][l]);
      out[l].forecast100 = Vote(n100[1][l], n100[2][l], n100[3][l], n100[4][l]);
    }
  }

  for (int s = 0; s < steps; ++s) {
    V c;
    LoadDay(c, cls, s + 1);
    V m[5];
#pragma GCC unroll 5
    for (int f = F0; f < 5; ++f) m[f] = c == static_cast<int8_t>(f);
    const int pl = picked[s];
#pragma GCC unroll 5
    for (int f = F0; f < 5; ++f) {
      t20[pl][f] += m[f];
      t100[pl][f] += m[f];
    }
    {
      const int ps = picked[s + kShort];
      V e;
      LoadDay(e, cls, s + kShort + 1);
#pragma GCC unroll 5
      for (int f = F0; f < 5; ++f) t20[ps][f] -= (e == static_cast<int8_t>(f));
    }
    {
      const int pg = picked[s + kLong];
      V e;
      LoadDay(e, cls, s + kLong + 1);
#pragma GCC unroll 5
      for (int f = F0; f < 5; ++f) t100[pg][f] -= (e == static_cast<int8_t>(f));
    }
    // Each row's count in the lane's own column, chosen by the two low bits of class - 1
    // (class 1 -> column 1, ..., 4 -> 4; class 0 gives 4, then column 0 replaces it).
    const V k = c - static_cast<int8_t>(1);
    const V bit0 = (k << 7) < 0;
    const V bit1 = (k << 6) < 0;
    V n[2][5];
#pragma GCC unroll 2
    for (int w = 0; w < 2; ++w) {
#pragma GCC unroll 4
      for (int p = 1; p < 5; ++p) {
        const V* row = w == 0 ? t20[p] : t100[p];
        const V x = bit0 ? row[2] : row[1];
        const V y = bit0 ? row[4] : row[3];
        n[w][p] = bit1 ? y : x;
        if constexpr (kZeros) n[w][p] = m[0] ? row[0] : n[w][p];
      }
    }
    // The vote is a rise when max(count 3, count 4) > max(count 1, count 2) (ties go to the
    // lower class).
    const V rise20 =
        (n[0][3] > n[0][4] ? n[0][3] : n[0][4]) > (n[0][1] > n[0][2] ? n[0][1] : n[0][2]);
    const V rise100 =
        (n[1][3] > n[1][4] ? n[1][3] : n[1][4]) > (n[1][1] > n[1][2] ? n[1][1] : n[1][2]);
    const V onFall = zero + plan.fallHit[s];
    const V onRise = zero + plan.riseHit[s];
    sink(s, rise20 ? onRise : onFall, rise100 ? onRise : onFall);
  }
}

template <typename V, bool kZeros>
[[gnu::always_inline]] inline void Kernel(const uint8_t* picked, const PickedPlan& plan,
                                          const uint8_t* cls, CandidateScore* out) {
  constexpr int L = sizeof(V);
  const V zero = {};
  V h20 = zero, h100 = zero;
  KernelSteps<V, kZeros>(
      picked, plan, cls, kSteps,
      out, [&](int, const V& hit20, const V& hit100) __attribute__((always_inline)) {
        h20 -= hit20;
        h100 -= hit100;
      });
  alignas(64) int8_t r20[L];
  alignas(64) int8_t r100[L];
  std::memcpy(r20, &h20, L);
  std::memcpy(r100, &h100, L);
  for (int l = 0; l < L; ++l) {
    out[l].hits20 = static_cast<uint8_t>(r20[l]);
    out[l].hits100 = static_cast<uint8_t>(r100[l]);
  }
}
// Picked series in lanes, one forecasting series at a time: every table update goes to the
// column of the forecasting class, the same in all lanes, and the row of each lane's picked
// class.
//
// Counts from prefix sums: one pass over the pairs records after pair t the running
// counts of each picked class in pair t's column (the column's previous record plus pair t). A
// window's count of column c is then the difference of two such records: the one of its
// newest pair of column c and the one of the step's own pair (which is of column c). The
// records reach 198, beyond a signed byte, so they are kept unsigned; their differences
// (at most 100) are compared signed.
// `P[t][p - 1]` holds the mask of picked class p on day t.
template <typename V, typename U>
[[gnu::always_inline]] inline void PickedPrefixKernel(const V (*P)[4], const uint8_t* f,
                                                      uint8_t* hits20, uint8_t* hits100) {
  constexpr int kPairs = kSteps + kLong;  // pairs 0..197
  // S[kPairs] is the all-zero record of a column before its first pair.
  U S[kPairs + 1][4];
  S[kPairs][0] = S[kPairs][1] = S[kPairs][2] = S[kPairs][3] = U{};
  int last[5] = {kPairs, kPairs, kPairs, kPairs, kPairs};
  int l20[kSteps];
  int l100[kSteps];
  for (int t = 0; t < kPairs; ++t) {
    const int c = f[t + 1];
    const U* prev = S[last[c]];
    S[t][0] = prev[0] - (U)P[t][0];
    S[t][1] = prev[1] - (U)P[t][1];
    S[t][2] = prev[2] - (U)P[t][2];
    S[t][3] = prev[3] - (U)P[t][3];
    last[c] = t;
    if (t >= kShort && t - kShort < kSteps) l20[t - kShort] = last[f[t - kShort + 1]];
    if (t >= kLong) l100[t - kLong] = last[f[t - kLong + 1]];
  }
  const V zero = {};
  V h20 = zero, h100 = zero;
  for (int s = 0; s < kSteps; ++s) {
    const U* b = S[s];
    const U* x = S[l20[s]];
    const U* y = S[l100[s]];
    const V a1 = (V)(x[0] - b[0]), a2 = (V)(x[1] - b[1]), a3 = (V)(x[2] - b[2]),
            a4 = (V)(x[3] - b[3]);
    const V b1 = (V)(y[0] - b[0]), b2 = (V)(y[1] - b[1]), b3 = (V)(y[2] - b[2]),
            b4 = (V)(y[3] - b[3]);
    const V fall20 = (a1 > a2 ? a1 : a2) >= (a3 > a4 ? a3 : a4);
    const V fall100 = (b1 > b2 ? b1 : b2) >= (b3 > b4 ? b3 : b4);
    const V actualFall = P[s][0] | P[s][1];
    const V valid = actualFall | P[s][2] | P[s][3];  // class 0 is never a hit
    h20 -= ~(fall20 ^ actualFall) & valid;
    h100 -= ~(fall100 ^ actualFall) & valid;
  }
  std::memcpy(hits20, &h20, sizeof(V));
  std::memcpy(hits100, &h100, sizeof(V));
}

template <typename V, typename U>
[[gnu::always_inline]] inline void PickedBlockT(const uint8_t* block, const uint8_t* const* f,
                                                int count, uint8_t* hits20, uint8_t* hits100) {
  constexpr int kPairs = kSteps + kLong;
  const V zero = {};
  const V one = zero + 1, two = zero + 2, three = zero + 3, four = zero + 4;
  V P[kPairs][4];
  for (int sub = 0; sub < kLaneBlock; sub += static_cast<int>(sizeof(V))) {
    for (int t = 0; t < kPairs; ++t) {
      V a;
      LoadDay(a, block + sub, t);
      P[t][0] = a == one;
      P[t][1] = a == two;
      P[t][2] = a == three;
      P[t][3] = a == four;
    }
    for (int j = 0; j < count; ++j)
      PickedPrefixKernel<V, U>(P, f[j], hits20 + j * kLaneBlock + sub,
                               hits100 + j * kLaneBlock + sub);
  }
}

// One series at many shifts: lane d of a group of L lanes scores the series rotated by
// s0 + d. Over positions u = k + d (k the picked day of a pair), every lane reads the same
// forecasting class g[u + 1] (g = the read days twice over, from s0 on), and only the picked
// class differs by lane: p[u - d], class 0 outside days 0..197. With the column the same in
// all lanes, the counts come from prefix records as in PickedPrefixKernel: after position u,
// the running counts per picked class of u's column. Lane d takes its step t at position
// u = t + d; the window's records are found by position alone.
// `rev` holds the picked classes reversed, so that p[u - d] for d = 0..L-1 lie together
// at rev + (kPos - 1 - u) (kPos = 197 + L positions); `revSteps` the same for the back-test
// days 0..97 only (class 0 elsewhere), which give each step's actual class.
template <typename V, typename U>
[[gnu::always_inline]] inline void RotationPrefixKernel(const uint8_t* rev, const uint8_t* revSteps,
                                                        const uint8_t* g, uint8_t* hits20,
                                                        uint8_t* hits100) {
  constexpr int L = sizeof(V);
  constexpr int kPos = kSteps + kLong - 1 + L;  // positions 0..kPos-1
  constexpr int kStepPos = kSteps - 1 + L;      // positions holding some lane's step
  const V zero = {};
  const V one = zero + 1, two = zero + 2, three = zero + 3, four = zero + 4;
  U S[kPos + 1][4];  // S[kPos]: the all-zero record of a column before its first pair
  S[kPos][0] = S[kPos][1] = S[kPos][2] = S[kPos][3] = U{};
  int last[5] = {kPos, kPos, kPos, kPos, kPos};
  int l20[kStepPos];
  V h20 = zero, h100 = zero;
  // Step v once position v + 100 is recorded: its long window's last record is then known.
  auto step = [&](int v, int l100) __attribute__((always_inline)) {
    const U* b = S[v];
    const U* x = S[l20[v]];
    const U* y = S[l100];
    const V a1 = (V)(x[0] - b[0]), a2 = (V)(x[1] - b[1]), a3 = (V)(x[2] - b[2]),
            a4 = (V)(x[3] - b[3]);
    const V b1 = (V)(y[0] - b[0]), b2 = (V)(y[1] - b[1]), b3 = (V)(y[2] - b[2]),
            b4 = (V)(y[3] - b[3]);
    const V fall20 = (a1 > a2 ? a1 : a2) >= (a3 > a4 ? a3 : a4);
    const V fall100 = (b1 > b2 ? b1 : b2) >= (b3 > b4 ? b3 : b4);
    V a;
    std::memcpy(&a, revSteps + (kPos - 1 - v), sizeof a);
    const V actualFall = (a == one) | (a == two);
    const V valid = a != zero;  // class 0, or no step of this lane here
    h20 -= ~(fall20 ^ actualFall) & valid;
    h100 -= ~(fall100 ^ actualFall) & valid;
  };
  for (int u = 0; u < kPos; ++u) {
    V q;
    std::memcpy(&q, rev + (kPos - 1 - u), sizeof q);
    const int c = g[u + 1];
    const U* prev = S[last[c]];
    S[u][0] = prev[0] - (U)(q == one);
    S[u][1] = prev[1] - (U)(q == two);
    S[u][2] = prev[2] - (U)(q == three);
    S[u][3] = prev[3] - (U)(q == four);
    last[c] = u;
    if (u >= kShort && u - kShort < kStepPos) l20[u - kShort] = last[g[u - kShort + 1]];
    if (u >= kLong) step(u - kLong, last[g[u - kLong + 1]]);
  }
  std::memcpy(hits20, &h20, sizeof(V));
  std::memcpy(hits100, &h100, sizeof(V));
}

// Shifts firstShift..lastShift of one series, L at a time (the last group moved back so that
// it ends at lastShift).
template <typename V, typename U>
[[gnu::always_inline]] inline void RotationsOfSeriesT(const uint8_t* rev, const uint8_t* revSteps,
                                                      const uint8_t* twice, int firstShift,
                                                      int lastShift, uint8_t* hits20,
                                                      uint8_t* hits100) {
  constexpr int L = sizeof(V);
  alignas(64) uint8_t h20[L];
  alignas(64) uint8_t h100[L];
  for (int s0 = firstShift; s0 <= lastShift; s0 += L) {
    const int start = std::max(0, std::min(s0, lastShift + 1 - L));
    RotationPrefixKernel<V, U>(rev, revSteps, twice + start, h20, h100);
    for (int d = std::max(0, s0 - start); d < L && start + d <= lastShift; ++d) {
      hits20[start + d] = h20[d];
      hits100[start + d] = h100[d];
    }
  }
}

// Whether any lane of the block holds class 0 on one of its first `days` days.
bool BlockHasZero(const uint8_t* block, int days = kReadDays) {
  uint8_t low = 0xFF;
  for (int i = 0; i < days * kLaneBlock; ++i) low = std::min(low, block[i]);
  return low == 0;
}

// Back-tests of 98 + shifts steps over every lane of a block (days 0..198 + shifts), each
// step's hits kept, then summed over the 98 steps of each shifted back-test: lane l's counts
// for shift k go to hits20[k * 64 + l] and hits100[k * 64 + l].
template <typename V>
[[gnu::always_inline]] inline void ShiftedBlockT(const uint8_t* picked, const uint8_t* block,
                                                 int shifts, uint8_t* hits20, uint8_t* hits100) {
  const int steps = kSteps + shifts;
  const PickedPlan plan(picked, steps);
  const bool zeros = BlockHasZero(block, kReadDays + shifts);
  const V zero = {};
  V step20[kSteps + kMaxShifts];
  V step100[kSteps + kMaxShifts];
  auto keep = [&](int s, const V& hit20, const V& hit100) __attribute__((always_inline)) {
    step20[s] = hit20;
    step100[s] = hit100;
  };
  for (int sub = 0; sub < kLaneBlock; sub += static_cast<int>(sizeof(V))) {
    if (zeros) {
      KernelSteps<V, true>(picked, plan, block + sub, steps, nullptr, keep);
    } else {
      KernelSteps<V, false>(picked, plan, block + sub, steps, nullptr, keep);
    }
    // A hit is -1 in its lane: subtracting adds it, adding takes it away.
    V h20 = zero, h100 = zero;
    for (int s = 0; s < kSteps; ++s) {
      h20 -= step20[s];
      h100 -= step100[s];
    }
    for (int k = 0; k <= shifts; ++k) {
      if (k > 0) {
        h20 += step20[k - 1] - step20[k + kSteps - 1];
        h100 += step100[k - 1] - step100[k + kSteps - 1];
      }
      std::memcpy(hits20 + k * kLaneBlock + sub, &h20, sizeof(V));
      std::memcpy(hits100 + k * kLaneBlock + sub, &h100, sizeof(V));
    }
  }
}

template <typename V>
[[gnu::always_inline]] inline void ScoreBlockT(const uint8_t* picked, const uint8_t* block,
                                               CandidateScore* out) {
  const PickedPlan plan(picked);
  const bool zeros = BlockHasZero(block);
  for (int sub = 0; sub < kLaneBlock; sub += static_cast<int>(sizeof(V))) {
    if (zeros) {
      Kernel<V, true>(picked, plan, block + sub, out + sub);
    } else {
      Kernel<V, false>(picked, plan, block + sub, out + sub);
    }
  }
}

void ScoreBlock16(const uint8_t* picked, const uint8_t* block, CandidateScore* out) {
  ScoreBlockT<V16>(picked, block, out);
}
void RotationsOfSeries16(const uint8_t* rev, const uint8_t* revSteps, const uint8_t* twice,
                         int first, int last, uint8_t* h20, uint8_t* h100) {
  RotationsOfSeriesT<V16, U16>(rev, revSteps, twice, first, last, h20, h100);
}
void PickedBlock16(const uint8_t* block, const uint8_t* const* f, int n, uint8_t* h20,
                   uint8_t* h100) {
  PickedBlockT<V16, U16>(block, f, n, h20, h100);
}
void ShiftedBlock16(const uint8_t* picked, const uint8_t* block, int shifts, uint8_t* h20,
                    uint8_t* h100) {
  ShiftedBlockT<V16>(picked, block, shifts, h20, h100);
}

#if defined(__x86_64__) || defined(__i386__)
#define TORIVANE_X86_DISPATCH 1
__attribute__((target("avx2"))) void ScoreBlock32(const uint8_t* picked, const uint8_t* block,
                                                  CandidateScore* out) {
  ScoreBlockT<V32>(picked, block, out);
}
__attribute__((target("avx512f,avx512bw"))) void ScoreBlock64(const uint8_t* picked,
                                                              const uint8_t* block,
                                                              CandidateScore* out) {
  ScoreBlockT<V64>(picked, block, out);
}
__attribute__((target("avx2"))) void PickedBlock32(const uint8_t* block, const uint8_t* const* f,
                                                   int n, uint8_t* h20, uint8_t* h100) {
  PickedBlockT<V32, U32>(block, f, n, h20, h100);
}
__attribute__((target("avx2"))) void RotationsOfSeries32(const uint8_t* rev,
                                                         const uint8_t* revSteps,
                                                         const uint8_t* twice, int first, int last,
                                                         uint8_t* h20, uint8_t* h100) {
  RotationsOfSeriesT<V32, U32>(rev, revSteps, twice, first, last, h20, h100);
}
__attribute__((target("avx512f,avx512bw"))) void RotationsOfSeries64(const uint8_t* rev,
                                                                     const uint8_t* revSteps,
                                                                     const uint8_t* twice,
                                                                     int first, int last,
                                                                     uint8_t* h20, uint8_t* h100) {
  RotationsOfSeriesT<V64, U64>(rev, revSteps, twice, first, last, h20, h100);
}
__attribute__((target("avx2"))) void ShiftedBlock32(const uint8_t* picked, const uint8_t* block,
                                                    int shifts, uint8_t* h20, uint8_t* h100) {
  ShiftedBlockT<V32>(picked, block, shifts, h20, h100);
}
__attribute__((target("avx512f,avx512bw"))) void ShiftedBlock64(const uint8_t* picked,
                                                                const uint8_t* block, int shifts,
                                                                uint8_t* h20, uint8_t* h100) {
  ShiftedBlockT<V64>(picked, block, shifts, h20, h100);
}
__attribute__((target("avx512f,avx512bw"))) void PickedBlock64(const uint8_t* block,
                                                               const uint8_t* const* f, int n,
                                                               uint8_t* h20, uint8_t* h100) {
  PickedBlockT<V64, U64>(block, f, n, h20, h100);
}
#endif

#endif  // vector extensions

using BlockFn = void (*)(const uint8_t*, const uint8_t*, CandidateScore*);

void ScoreBlockScalar(const uint8_t* picked, const uint8_t* block, CandidateScore* out) {
  for (int l = 0; l < kLaneBlock; ++l) ScoreLaneScalar(picked, block, l, out[l]);
}

using PickedFn = void (*)(const uint8_t*, const uint8_t* const*, int, uint8_t*, uint8_t*);

void PickedOneScalar(const uint8_t* block, const uint8_t* f, uint8_t* h20, uint8_t* h100) {
  for (int l = 0; l < kLaneBlock; ++l) {
    uint8_t picked[kSeries] = {};
    for (int d = 0; d < kReadDays; ++d) picked[d] = block[d * kLaneBlock + l];
    uint8_t series[kReadDays * kLaneBlock];
    for (int d = 0; d < kReadDays; ++d) series[d * kLaneBlock] = f[d];
    CandidateScore score;
    ScoreLaneScalar(picked, series, 0, score);
    h20[l] = score.hits20;
    h100[l] = score.hits100;
  }
}

void PickedBlockScalar(const uint8_t* block, const uint8_t* const* f, int n, uint8_t* h20,
                       uint8_t* h100) {
  for (int j = 0; j < n; ++j)
    PickedOneScalar(block, f[j], h20 + j * kLaneBlock, h100 + j * kLaneBlock);
}

int BestWidth() {
#if defined(TORIVANE_X86_DISPATCH)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) return 64;
  if (__builtin_cpu_supports("avx2")) return 32;
  return 16;
#elif defined(TORIVANE_VECTOR_KERNEL)
  return 16;
#else
  return 1;
#endif
}

std::atomic<int> gForcedWidth{0};

int ChosenWidth() {
  static const int best = BestWidth();
  const int forced = gForcedWidth.load(std::memory_order_relaxed);
  return forced > 0 && forced <= best ? forced : best;
}

BlockFn BlockFunction(int width) {
  switch (width) {
#if defined(TORIVANE_X86_DISPATCH)
    case 64:
      return ScoreBlock64;
    case 32:
      return ScoreBlock32;
#endif
#if defined(TORIVANE_VECTOR_KERNEL)
    case 16:
      return ScoreBlock16;
#endif
    default:
      return ScoreBlockScalar;
  }
}

using SeriesRotationsFn = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, int, int,
                                   uint8_t*, uint8_t*);

SeriesRotationsFn SeriesRotationsFunction(int width) {
  switch (width) {
#if defined(TORIVANE_X86_DISPATCH)
    case 64:
      return RotationsOfSeries64;
    case 32:
      return RotationsOfSeries32;
#endif
#if defined(TORIVANE_VECTOR_KERNEL)
    case 16:
      return RotationsOfSeries16;
#endif
    default:
      return nullptr;
  }
}

using ShiftedFn = void (*)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*);

void ShiftedBlockScalar(const uint8_t* picked, const uint8_t* block, int shifts, uint8_t* h20,
                        uint8_t* h100) {
  uint8_t series[kSeries] = {};
  uint8_t one20[kMaxShifts + 1];
  uint8_t one100[kMaxShifts + 1];
  for (int l = 0; l < kLaneBlock; ++l) {
    for (int d = 0; d < kReadDays + shifts; ++d) series[d] = block[d * kLaneBlock + l];
    ShiftedHitCounts(picked, series, shifts, one20, one100);
    for (int k = 0; k <= shifts; ++k) {
      h20[k * kLaneBlock + l] = one20[k];
      h100[k * kLaneBlock + l] = one100[k];
    }
  }
}

ShiftedFn ShiftedFunction(int width) {
  switch (width) {
#if defined(TORIVANE_X86_DISPATCH)
    case 64:
      return ShiftedBlock64;
    case 32:
      return ShiftedBlock32;
#endif
#if defined(TORIVANE_VECTOR_KERNEL)
    case 16:
      return ShiftedBlock16;
#endif
    default:
      return ShiftedBlockScalar;
  }
}

PickedFn PickedFunction(int width) {
  switch (width) {
#if defined(TORIVANE_X86_DISPATCH)
    case 64:
      return PickedBlock64;
    case 32:
      return PickedBlock32;
#endif
#if defined(TORIVANE_VECTOR_KERNEL)
    case 16:
      return PickedBlock16;
#endif
    default:
      return PickedBlockScalar;
  }
}

}  // namespace

void ScoreAgainstPicked(const LaneMajor& picked, int block, const uint8_t* const* series, int count,
                        uint8_t* hits20, uint8_t* hits100) {
  PickedFunction(ChosenWidth())(picked.Block(block), series, count, hits20, hits100);
}

RotationPicked::RotationPicked(const uint8_t* picked) {
  // rev[kRevBase - m] = picked[m] for m = 0..197, 0 for the lanes before and after.
  for (int m = 0; m < kSteps + kLong; ++m) rev[kRevBase - m] = picked[m];
  for (int m = 0; m < kSteps; ++m) revSteps[kRevBase - m] = picked[m];
  std::copy(picked, picked + kSeries, series);
}

void ScoreSeriesRotations(const RotationPicked& picked, const uint8_t* twice, int firstShift,
                          int lastShift, uint8_t* hits20, uint8_t* hits100) {
  const int width = ChosenWidth();
  if (const SeriesRotationsFn fn = SeriesRotationsFunction(width)) {
    // The kernel of width L reads rev from kRevBase - (kPos - 1) = 64 - L on.
    const int skip = kLaneBlock - width;
    fn(picked.rev + skip, picked.revSteps + skip, twice, firstShift, lastShift, hits20, hits100);
    return;
  }
  uint8_t rotated[kSeries];
  for (int s = firstShift; s <= lastShift; ++s) {
    std::copy(twice + s, twice + s + kReadDays, rotated);
    std::fill(rotated + kReadDays, rotated + kSeries, uint8_t{1});
    const Prediction p = PredictStock(picked.series, rotated, 1);
    hits20[s] = p.hits20;
    hits100[s] = p.hits100;
  }
}

int KernelWidth() { return ChosenWidth(); }

void ForceKernelWidth(int width) { gForcedWidth.store(width, std::memory_order_relaxed); }

void RotateSeries(const uint8_t* series, int shift, uint8_t* out) {
  for (int d = 0; d < kReadDays; ++d) {
    int src = d + shift;
    if (src >= kReadDays) src -= kReadDays;
    out[d] = series[src];
  }
  for (int d = kReadDays; d < kSeries; ++d) out[d] = series[d];
}

// Turns 64 rows of classes (row l = lane l, 16-byte aligned, rowBytes apart, readable up to
// `days` rounded up to 16) into `days` day rows of 64 lanes at `block`.
static void RowsToLanes(const uint8_t* rows, int rowBytes, int days, uint8_t* block) {
#if defined(__SSE2__)
  for (int lb = 0; lb < kLaneBlock; lb += 16) {
    for (int db = 0; db < days; db += 16) {
      __m128i x[16];
      for (int k = 0; k < 16; ++k)
        x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows + (lb + k) * rowBytes + db));
      // Four rounds of interleaving turn 16 lanes x 16 days into 16 days x 16 lanes.
      __m128i y[16];
      for (int k = 0; k < 8; ++k) {
        y[k] = _mm_unpacklo_epi8(x[2 * k], x[2 * k + 1]);
        y[k + 8] = _mm_unpackhi_epi8(x[2 * k], x[2 * k + 1]);
      }
      for (int k = 0; k < 8; ++k) {
        const int h = k < 4 ? 0 : 8;
        const int j = k % 4;
        x[h + j] = _mm_unpacklo_epi16(y[h + 2 * j], y[h + 2 * j + 1]);
        x[h + j + 4] = _mm_unpackhi_epi16(y[h + 2 * j], y[h + 2 * j + 1]);
      }
      for (int k = 0; k < 8; ++k) {
        const int h = (k / 2) * 4;
        const int j = k % 2;
        y[h + j] = _mm_unpacklo_epi32(x[h + 2 * j], x[h + 2 * j + 1]);
        y[h + j + 2] = _mm_unpackhi_epi32(x[h + 2 * j], x[h + 2 * j + 1]);
      }
      for (int k = 0; k < 8; ++k) {
        x[2 * k] = _mm_unpacklo_epi64(y[2 * k], y[2 * k + 1]);
        x[2 * k + 1] = _mm_unpackhi_epi64(y[2 * k], y[2 * k + 1]);
      }
      // x[k] now holds day db + k of the 16 lanes.
      for (int k = 0; k < 16; ++k) {
        const int d = db + k;
        if (d < days)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(block + d * kLaneBlock + lb), x[k]);
      }
    }
  }
#else
  for (int l = 0; l < kLaneBlock; ++l)
    for (int d = 0; d < days; ++d) block[d * kLaneBlock + l] = rows[l * rowBytes + d];
#endif
}

void TransposeSeries(const uint8_t* const* series, int count, const uint16_t* shift,
                     LaneMajor& out) {
  out.count = count;
  const int blocks = out.Blocks();
  out.data.resize(static_cast<size_t>(blocks) * kReadDays * kLaneBlock);
  // Each block's series are first copied (rotated) into rows of 13 tiles of 16 days, then
  // turned into day rows of 64 lanes.
  constexpr int kRowBytes = 224;  // room for the 16-byte copies' overshoot
  alignas(16) uint8_t rows[kLaneBlock][kRowBytes] = {};
  for (int b = 0; b < blocks; ++b) {
    uint8_t* block = out.data.data() + static_cast<size_t>(b) * kReadDays * kLaneBlock;
    for (int l = 0; l < kLaneBlock; ++l) {
      const int i = b * kLaneBlock + l;
      uint8_t* row = rows[l];
      if (i >= count) {
        std::memset(row, 1, kRowBytes);
        continue;
      }
      const uint8_t* src = series[i];
      const int sh = shift ? shift[i] % kReadDays : 0;
      // Day d reads source day d + sh up to the end of the read days, then wraps to 0.
      const int first = kReadDays - sh;
#if defined(__SSE2__)
      // In 16-byte pieces: the first part may run 15 bytes past its end (into source days
      // below 250 and row bytes the second part then overwrites); so may the second (into
      // row bytes past the read days, which are never stored).
      for (int k = 0; k < first; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + sh + k)));
      for (int k = 0; k < sh; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + first + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
#else
      std::memcpy(row, src + sh, static_cast<size_t>(first));
      std::memcpy(row + first, src, static_cast<size_t>(sh));
#endif
    }
    RowsToLanes(&rows[0][0], kRowBytes, kReadDays, block);
  }
}

void ShiftedHitsOfSeries(const uint8_t* picked, const uint8_t* const* series, int count, int shifts,
                         uint8_t* hits20, uint8_t* hits100) {
  shifts = std::clamp(shifts, 0, kMaxShifts);
  const int days = kReadDays + shifts;
  constexpr int kRowBytes = 256;  // 16 tiles of 16 days: room for every day of a series
  alignas(16) uint8_t rows[kLaneBlock][kRowBytes];
  const int tiled = (days + 15) / 16 * 16;
  for (int l = 0; l < kLaneBlock; ++l) {
    if (l < count) {
      std::memcpy(rows[l], series[l], static_cast<size_t>(days));
      std::memset(rows[l] + days, 1, static_cast<size_t>(tiled - days));
    } else {
      std::memset(rows[l], 1, static_cast<size_t>(tiled));
    }
  }
  alignas(64) uint8_t block[(kReadDays + kMaxShifts) * kLaneBlock];
  RowsToLanes(&rows[0][0], kRowBytes, days, block);
  ShiftedFunction(ChosenWidth())(picked, block, shifts, hits20, hits100);
}

void ScoreBlocks(const uint8_t* picked, const LaneMajor& lanes, int firstBlock, int lastBlock,
                 CandidateScore* out) {
  const BlockFn fn = BlockFunction(ChosenWidth());
  CandidateScore tail[kLaneBlock];
  for (int b = firstBlock; b < lastBlock; ++b) {
    const int base = b * kLaneBlock;
    if (base + kLaneBlock <= lanes.count) {
      fn(picked, lanes.Block(b), out + base);
    } else {
      fn(picked, lanes.Block(b), tail);
      std::copy(tail, tail + (lanes.count - base), out + base);
    }
  }
}

std::vector<CandidateScore> ScoreLanes(const uint8_t* picked, const LaneMajor& lanes) {
  std::vector<CandidateScore> out(static_cast<size_t>(lanes.count));
  ScoreBlocks(picked, lanes, 0, lanes.Blocks(), out.data());
  return out;
}

std::vector<CandidateScore> ScoreCandidates(const uint8_t* picked,
                                            const std::vector<const uint8_t*>& candidates) {
  LaneMajor lanes;
  TransposeSeries(candidates.data(), static_cast<int>(candidates.size()), nullptr, lanes);
  return ScoreLanes(picked, lanes);
}

}  // namespace torivane
