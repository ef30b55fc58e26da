// Scoring many forecasting series against one picked series at once.
//
// For one picked series every update of the count tables goes to the row of the picked
// class, the same for every forecasting series; only the column (the forecasting series'
// class) differs. The series are therefore laid out lane-major (day by day, one byte per
// series) and scored side by side in SIMD lanes of 8-bit counters (no count exceeds 100).
// Each result equals PredictStock(picked, series, 1), given as hit counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/big_table.h"

namespace torivane {

// Days of a forecasting series the back-test reads: 0..198 (the learning pairs of the
// oldest step reach day 198). Days 199..249 never influence a score.
inline constexpr int kReadDays = 199;

// Series are stored and scored in blocks of this many lanes.
inline constexpr int kLaneBlock = 64;

struct CandidateScore {
  uint8_t hits20 = 0;   // back-test hits (0..98), 20-day window; HitRate(hits20) is rate20
  uint8_t hits100 = 0;  // the same, 100-day window
  uint8_t forecast20 = 1;
  uint8_t forecast100 = 1;
};

// The read days of many series in lane-major blocks: series i lies in block i / 64, lane
// i % 64, and its class of day d is at data[block * kReadDays * 64 + d * 64 + lane].
// Lanes past `count` hold class 1 and are scored like any other (their results ignored).
struct LaneMajor {
  int count = 0;
  BigTable<uint8_t> data;
  int Blocks() const { return (count + kLaneBlock - 1) / kLaneBlock; }
  const uint8_t* Block(int b) const {
    return data.data() + static_cast<size_t>(b) * kReadDays * kLaneBlock;
  }
};

// Lays out `series` (each 250 classes, day 0 newest). With `shift` given, series i is
// rotated cyclically over the read days: its day d reads day (d + shift[i]) % 199 of the
// original, for d = 0..198 (shift 0..198). Reuses out.data's storage.
void TransposeSeries(const uint8_t* const* series, int count, const uint16_t* shift,
                     LaneMajor& out);

// Scores blocks [firstBlock, lastBlock) of `lanes` against `picked` (250 classes);
// out[i] receives the score of series i for every series of those blocks (out has room for
// lanes.count scores, indexed by series). Uses the widest vectors the processor offers.
void ScoreBlocks(const uint8_t* picked, const LaneMajor& lanes, int firstBlock, int lastBlock,
                 CandidateScore* out);

// Most shifts of ShiftedHitsOfSeries: its longest back-test reads every day of a series.
inline constexpr int kMaxShifts = 51;

// ShiftedHitCounts for up to 64 series side by side: series[l] (l < count, each with days
// 0..198 + shifts) against `picked`, shifts 0..shifts (at most kMaxShifts). The counts of
// series l at shift k go to hits20[k * 64 + l] and hits100[k * 64 + l].
void ShiftedHitsOfSeries(const uint8_t* picked, const uint8_t* const* series, int count, int shifts,
                         uint8_t* hits20, uint8_t* hits100);

// A picked series laid out for ScoreSeriesRotations.
struct RotationPicked {
  explicit RotationPicked(const uint8_t* picked);
  // The picked classes reversed: rev[kRevBase - m] holds day m (0..197), class 0 around them;
  // revSteps the same for the back-test days 0..97 alone.
  static constexpr int kRevBase = 196 + 64;
  uint8_t rev[kRevBase + 64] = {};
  uint8_t revSteps[kRevBase + 64] = {};
  uint8_t series[250] = {};
};

// The back-test hits of one series against `picked` rotated by every shift s from firstShift
// to lastShift (0 <= firstShift <= lastShift <= 198): hits20[s] and hits100[s] receive the
// counts of the series whose day d (0..198) is twice[s + d], where `twice` holds the series'
// read days 0..198 twice over (398 bytes), as TransposeSeries rotates. Lanes of the vectors are
// shifts here, so nothing is laid out per shift.
void ScoreSeriesRotations(const RotationPicked& picked, const uint8_t* twice, int firstShift,
                          int lastShift, uint8_t* hits20, uint8_t* hits100);

// Every series of `lanes` against `picked`, on the calling thread.
std::vector<CandidateScore> ScoreLanes(const uint8_t* picked, const LaneMajor& lanes);

// Convenience for a list of series: lays them out and scores them.
std::vector<CandidateScore> ScoreCandidates(const uint8_t* picked,
                                            const std::vector<const uint8_t*>& candidates);

// The other way round, for scoring many picked series at once (the market scan): the
// forecasting series series[0..count) (their read days 0..198, e.g. rotated copies) against
// every picked series of block `block` of `picked` (laid out as above, unrotated). Writes
// the back-test hits of series j for lane l to hits20[j * 64 + l] and hits100[j * 64 + l];
// the same counts as PredictStock(picked lane, series j, 1). Here the column of every table
// update is the same for all lanes and the row differs, so no lane has to pick its column.
void ScoreAgainstPicked(const LaneMajor& picked, int block, const uint8_t* const* series, int count,
                        uint8_t* hits20, uint8_t* hits100);

// The vector width in bytes the kernel uses on this processor (64, 32 or 16; 1 when built
// without vector extensions). For benchmarks and tests.
int KernelWidth();

// Forces a narrower kernel (0 restores the automatic choice); for tests of every width the
// processor can run. Widths the processor cannot run are ignored.
void ForceKernelWidth(int width);

// The series rotated as TransposeSeries rotates it: out[d] = series[(d + shift) % 199] for
// d < 199, out[d] = series[d] beyond. For group scoring of rotated series.
void RotateSeries(const uint8_t* series, int shift, uint8_t* out);

}  // namespace torivane
