#include "predict/predictor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace torivane {

namespace {

// Back-test days s = 0..97; s = -1 is the coming day. The short window holds the newest
// days of the long one.
constexpr int kSteps = kBackTestDays;
constexpr int kLong = kLongWindow;
constexpr int kShort = kShortWindow;
constexpr int kSeries = kSeriesDays;

inline bool Hit(uint8_t forecast, uint8_t actual) { return ForecastHit(forecast, actual); }

// The hit counts of a back-test and the rates they give.
void SetHits(Prediction& out, int hits20, int hits100) {
  out.hits20 = static_cast<uint8_t>(hits20);
  out.hits100 = static_cast<uint8_t>(hits100);
  out.rate20 = HitRate(hits20);
  out.rate100 = HitRate(hits100);
}

// ---- One forecasting series -------------------------------------------------------------
//
// Both windows slide by one day per step, so the count table changes by one pair leaving and
// one entering. Only rows 1..4 of the column of the series' newest class are ever read, so a
// column is packed into one 64-bit word: bytes 0..3 the short window's rows 1..4, bytes 4..7
// the long window's (at most 100 per byte). Row 0 is never read and is not kept.

struct PackedIncrements {
  uint64_t both[256];  // the pair counted in both windows
  uint64_t shrt[256];  // only in the short window
  uint64_t lng[256];   // only in the long window
};

constexpr PackedIncrements MakeIncrements() {
  PackedIncrements t{};
  for (int p = 1; p <= 4; ++p) {
    const uint64_t low = uint64_t{1} << (8 * (p - 1));
    t.shrt[p] = low;
    t.lng[p] = low << 32;
    t.both[p] = low | (low << 32);
  }
  return t;
}

constexpr PackedIncrements kInc = MakeIncrements();

// Vote over four 8-bit counts packed in the low 32 bits of `w` (class 1 in the low byte).
// Each count is keyed as count * 4 + (4 - class): the greatest key has the greatest count
// and, among equal counts, the lowest class.
inline uint8_t VotePacked8(uint32_t w) {
  const uint32_t k1 = ((w & 0xFF) << 2) | 3;
  const uint32_t k2 = (((w >> 8) & 0xFF) << 2) | 2;
  const uint32_t k3 = (((w >> 16) & 0xFF) << 2) | 1;
  const uint32_t k4 = ((w >> 24) << 2);
  const uint32_t m = std::max(std::max(k1, k2), std::max(k3, k4));
  return static_cast<uint8_t>(4 - (m & 3));
}

// Whether the votes of both windows in a packed column are falls: the vote is class 1 or 2
// exactly when max(count 1, count 2) >= max(count 3, count 4), ties going to the lower class.
// Bit 0 of the result is the short window's answer, bit 1 the long window's. Works on all
// eight byte lanes at once; every count is below 128, so no lane borrows from the next.
inline unsigned FallVotes(uint64_t w) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t b = w >> 8;
  const uint64_t aGreaterEq = (((w | kHigh) - b) & kHigh) >> 7;  // 1 per lane where w >= b
  const uint64_t pick = aGreaterEq * 0xFF;
  const uint64_t mx = (w & pick) | (b & ~pick);  // lane 0: max(c1, c2), lane 2: max(c3, c4)
  const uint64_t fall = ((mx | kHigh) - (mx >> 16)) & kHigh;
  return static_cast<unsigned>(((fall >> 7) & 1) | ((fall >> 38) & 2));
}

// Hits of one step for both windows, by the actual class and the two fall bits of
// FallVotes: the short window's hit in the low 16 bits, the long window's in the high ones.
struct StepHits {
  uint32_t h[256][4];
};

constexpr StepHits MakeStepHits() {
  StepHits t{};
  for (int actual = 1; actual <= 4; ++actual) {
    for (unsigned fall = 0; fall < 4; ++fall) {
      const bool actualFall = actual <= 2;
      const uint32_t hit20 = ((fall & 1) != 0) == actualFall ? 1 : 0;
      const uint32_t hit100 = ((fall & 2) != 0) == actualFall ? 1 : 0;
      t.h[actual][fall] = hit20 | (hit100 << 16);
    }
  }
  return t;
}

constexpr StepHits kStepHits = MakeStepHits();

Prediction PredictSingle(const uint8_t* picked, const uint8_t* f) {
  uint64_t col[5] = {0, 0, 0, 0, 0};
  // Step -1 learns from pairs k = 0..99: the picked class on day k against the
  // forecasting class on day k + 1 (the first 20 pairs also in the short window).
  for (int k = 0; k < kShort; ++k) col[f[k + 1]] += kInc.both[picked[k]];
  for (int k = kShort; k < kLong; ++k) col[f[k + 1]] += kInc.lng[picked[k]];

  Prediction out;
  {
    const uint64_t w = col[f[0]];
    out.forecast20 = VotePacked8(static_cast<uint32_t>(w));
    out.forecast100 = VotePacked8(static_cast<uint32_t>(w >> 32));
  }
  uint32_t hits = 0;
  for (int s = 0; s < kSteps; ++s) {
    // Slide from step s - 1 to step s: pair s leaves both windows, pair s + 20 enters the
    // short one and pair s + 100 the long one.
    col[f[s + 1]] -= kInc.both[picked[s]];
    col[f[s + kShort + 1]] += kInc.shrt[picked[s + kShort]];
    col[f[s + kLong + 1]] += kInc.lng[picked[s + kLong]];
    hits += kStepHits.h[picked[s]][FallVotes(col[f[s + 1]])];
  }
  SetHits(out, static_cast<int>(hits & 0xFFFF), static_cast<int>(hits >> 16));
  return out;
}

// The same sliding windows over a longer back-test: steps 0..97 + shifts, each step's hits
// kept, then summed over the 98 steps of each shifted back-test.
void ShiftedSingle(const uint8_t* picked, const uint8_t* f, int shifts, uint8_t* hits20,
                   uint8_t* hits100) {
  const int steps = kSteps + shifts;
  uint64_t col[5] = {0, 0, 0, 0, 0};
  for (int k = 0; k < kShort; ++k) col[f[k + 1]] += kInc.both[picked[k]];
  for (int k = kShort; k < kLong; ++k) col[f[k + 1]] += kInc.lng[picked[k]];
  // Step hits, short window in the low 16 bits and long in the high, as kStepHits gives them.
  std::vector<uint32_t> step(static_cast<size_t>(steps));
  for (int s = 0; s < steps; ++s) {
    col[f[s + 1]] -= kInc.both[picked[s]];
    col[f[s + kShort + 1]] += kInc.shrt[picked[s + kShort]];
    col[f[s + kLong + 1]] += kInc.lng[picked[s + kLong]];
    step[s] = kStepHits.h[picked[s]][FallVotes(col[f[s + 1]])];
  }
  uint32_t sum = 0;
  for (int s = 0; s < kSteps; ++s) sum += step[s];
  for (int k = 0; k <= shifts; ++k) {
    if (k > 0) sum += step[k + kSteps - 1] - step[k - 1];
    hits20[k] = static_cast<uint8_t>(sum & 0xFFFF);
    hits100[k] = static_cast<uint8_t>(sum >> 16);
  }
}

// ---- A group of forecasting series ------------------------------------------------------
//
// The count tables of a step accumulate over the series, so series i votes on the sum of the
// windows of series 0..i. Each series keeps its own sliding window (packed columns with
// 16-bit rows 1..4, one word per window) and the step adds them up in block order.

constexpr int kMaxGroup = 600;  // 100 * 600 stays within a 16-bit lane

struct PackedIncrements16 {
  uint64_t one[256];
};

constexpr PackedIncrements16 MakeIncrements16() {
  PackedIncrements16 t{};
  for (int p = 1; p <= 4; ++p) t.one[p] = uint64_t{1} << (16 * (p - 1));
  return t;
}

constexpr PackedIncrements16 kInc16 = MakeIncrements16();

inline uint8_t VotePacked16(uint64_t w) {
  return Vote(static_cast<int32_t>(w & 0xFFFF), static_cast<int32_t>((w >> 16) & 0xFFFF),
              static_cast<int32_t>((w >> 32) & 0xFFFF), static_cast<int32_t>(w >> 48));
}

struct SeriesWindows {
  uint64_t shrt[5];
  uint64_t lng[5];
};

// Forecasts of one step for the whole group; `win` holds each series' windows at step s.
inline void GroupStep(const uint8_t* block, int count, int s, const SeriesWindows* win,
                      uint8_t& forecast20, uint8_t& forecast100) {
  uint64_t sum20[5] = {0, 0, 0, 0, 0};
  uint64_t sum100[5] = {0, 0, 0, 0, 0};
  int32_t tally20[5] = {0, 0, 0, 0, 0};
  int32_t tally100[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 5; ++c) {
      sum20[c] += win[i].shrt[c];
      sum100[c] += win[i].lng[c];
    }
    const uint8_t c = block[kSeries * i + s + 1];
    ++tally20[VotePacked16(sum20[c])];
    ++tally100[VotePacked16(sum100[c])];
  }
  forecast20 = Vote(tally20[1], tally20[2], tally20[3], tally20[4]);
  forecast100 = Vote(tally100[1], tally100[2], tally100[3], tally100[4]);
}

Prediction PredictGroup(const uint8_t* picked, const uint8_t* block, int count) {
  SeriesWindows win[kMaxGroup];
  for (int i = 0; i < count; ++i) {
    SeriesWindows& w = win[i];
    std::memset(&w, 0, sizeof w);
    const uint8_t* f = block + kSeries * i;
    for (int k = 0; k < kLong; ++k) {
      const uint64_t inc = kInc16.one[picked[k]];
      if (k < kShort) w.shrt[f[k + 1]] += inc;
      w.lng[f[k + 1]] += inc;
    }
  }
  Prediction out;
  GroupStep(block, count, -1, win, out.forecast20, out.forecast100);
  int hits20 = 0;
  int hits100 = 0;
  for (int s = 0; s < kSteps; ++s) {
    for (int i = 0; i < count; ++i) {
      SeriesWindows& w = win[i];
      const uint8_t* f = block + kSeries * i;
      const uint64_t leave = kInc16.one[picked[s]];
      w.shrt[f[s + 1]] -= leave;
      w.lng[f[s + 1]] -= leave;
      w.shrt[f[s + kShort + 1]] += kInc16.one[picked[s + kShort]];
      w.lng[f[s + kLong + 1]] += kInc16.one[picked[s + kLong]];
    }
    uint8_t f20 = 1;
    uint8_t f100 = 1;
    GroupStep(block, count, s, win, f20, f100);
    hits20 += Hit(f20, picked[s]);
    hits100 += Hit(f100, picked[s]);
  }
  SetHits(out, hits20, hits100);
  return out;
}

// No forecasting series: every tally stays zero, so every forecast is class 1.
Prediction PredictEmpty(const uint8_t* picked) {
  int hits = 0;
  for (int s = 0; s < kSteps; ++s) hits += Hit(1, picked[s]);
  Prediction out;
  SetHits(out, hits, hits);
  out.forecast20 = 1;
  out.forecast100 = 1;
  return out;
}

}  // namespace

float HitRate(int hits) {
  // 100 * hits is exact in single precision and the division rounds once to nearest.
  const float scaled = 100.0f * static_cast<float>(hits);
  return scaled / static_cast<float>(kBackTestDays);
}

Prediction PredictStockLiteral(const uint8_t* picked, const uint8_t* block, int count) {
  Prediction out;
  int hits20 = 0;
  int hits100 = 0;
  for (int s = -1; s <= 97; ++s) {
    int32_t table20[5][5];
    int32_t table100[5][5];
    int32_t tally20[5];
    int32_t tally100[5];
    std::memset(table20, 0, sizeof table20);
    std::memset(table100, 0, sizeof table100);
    std::memset(tally20, 0, sizeof tally20);
    std::memset(tally100, 0, sizeof tally100);
    for (int i = 0; i < count; ++i) {
      const uint8_t* series = block + kSeriesDays * i;
      for (int j = 0; j < 100; ++j) {
        const uint8_t p = picked[s + 1 + j];
        const uint8_t f = series[s + 2 + j];
        table100[p][f] += 1;
        if (j < 20) table20[p][f] += 1;
      }
      const uint8_t c = series[s + 1];
      tally20[Vote(table20[1][c], table20[2][c], table20[3][c], table20[4][c])] += 1;
      tally100[Vote(table100[1][c], table100[2][c], table100[3][c], table100[4][c])] += 1;
    }
    const uint8_t f20 = Vote(tally20[1], tally20[2], tally20[3], tally20[4]);
    const uint8_t f100 = Vote(tally100[1], tally100[2], tally100[3], tally100[4]);
    if (s == -1) {
      out.forecast20 = f20;
      out.forecast100 = f100;
    } else {
      if (Hit(f20, picked[s])) ++hits20;
      if (Hit(f100, picked[s])) ++hits100;
    }
  }
  SetHits(out, hits20, hits100);
  return out;
}

Prediction PredictStock(const uint8_t* picked, const uint8_t* block, int count) {
  if (count <= 0) return PredictEmpty(picked);
  if (count == 1) return PredictSingle(picked, block);
  if (count <= kMaxGroup) return PredictGroup(picked, block, count);
  return PredictStockLiteral(picked, block, count);
}

void ShiftedHitCounts(const uint8_t* picked, const uint8_t* series, int shifts, uint8_t* hits20,
                      uint8_t* hits100) {
  ShiftedSingle(picked, series, shifts < 0 ? 0 : shifts, hits20, hits100);
}

void PredictStock(const uint8_t* picked, const uint8_t* block, int count, float& rate20,
                  float& rate100, uint8_t& forecast20, uint8_t& forecast100) {
  const Prediction p = PredictStock(picked, block, count);
  rate20 = p.rate20;
  rate100 = p.rate100;
  forecast20 = p.forecast20;
  forecast100 = p.forecast100;
}

}  // namespace torivane
