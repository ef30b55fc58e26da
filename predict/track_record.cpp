#include "predict/track_record.h"

#include <algorithm>
#include <cstring>

#include "base/big_table.h"
#include "predict/batch_predictor.h"
#include "predict/chance_level.h"
#include "predict/predictor.h"
#include "predict/result_file.h"
#include "store/series.h"

namespace torivane {

namespace {

constexpr int kRawDays = kSeriesDays + kTrackDays;

// Reads of a back-test: the forecasting series to day 198 (kReadDays - 1); the gap filling of
// day d in a series of 250 days reaches to day 249.
constexpr int kLastRead = kReadDays - 1;

// Which shortened stores (bit k for the store without its k newest days) fill this stock's
// gaps differently from the long series: no price from day k + kLastRead to day k + 249, and
// one beyond. `nonzero[x]` counts the days below x with a price.
uint64_t ShortenedDiffers(const std::vector<int>& nonzero, int shifts) {
  uint64_t mask = 0;
  for (int k = 1; k <= shifts; ++k) {
    const int from = k + kLastRead;
    const int end = k + kSeriesDays;  // one past the shortened series' oldest day
    const bool noneInside = nonzero[end] == nonzero[from];
    const bool someBeyond = nonzero[kRawDays] > nonzero[end];
    if (noneInside && someBeyond) mask |= uint64_t{1} << k;
  }
  return mask;
}

uint8_t Forecast(const Prediction& p, bool longWindow) {
  return longWindow ? p.forecast100 : p.forecast20;
}

// Long classes and the shortened stores that differ from them, for every stock.
struct LongSeries {
  int total = 0;
  const int32_t* raw = nullptr;
  BigTable<uint8_t> ownClasses;  // when the caller has none
  const uint8_t* cls = nullptr;  // kRawDays classes per stock
  std::vector<uint64_t> differs;
  const int32_t* Raw(int i) const { return raw + static_cast<size_t>(i) * kRawDays; }
  const uint8_t* Cls(int i) const { return cls + static_cast<size_t>(i) * kRawDays; }
  // The 250 classes stock i has in the store without its k newest days.
  const uint8_t* Shortened(int i, int k, uint8_t* buffer) const {
    if (((differs[i] >> k) & 1) == 0) return Cls(i) + k;
    int32_t price[kSeriesDays];
    SeriesFromRawPrices(Raw(i) + static_cast<size_t>(k), kRawDays - k, price, buffer);
    return buffer;
  }
};

constexpr int kChunk = 64;  // one block of lanes for ShiftedHitsOfSeries
static_assert(kChunk == kLaneBlock && kTrackDays <= kMaxShifts);

bool PrepareLongSeries(std::span<const int32_t> raw, int total, int shifts,
                       const RunControl& control, LongSeries& out,
                       std::span<const uint8_t> longClasses = {}) {
  out.total = total;
  out.raw = raw.data();
  const bool given = longClasses.size() == static_cast<size_t>(total) * kRawDays;
  if (given) {
    out.cls = longClasses.data();
  } else {
    out.ownClasses.resize(static_cast<size_t>(total) * kRawDays);
    out.cls = out.ownClasses.data();
  }
  out.differs.assign(static_cast<size_t>(total), 0);
  const int chunks = (total + kChunk - 1) / kChunk;
  return ParallelFor(
      chunks, control,
      [&](int c) {
        std::vector<int32_t> price(kRawDays);
        std::vector<int> nonzero(kRawDays + 1);
        for (int i = c * kChunk; i < std::min(total, (c + 1) * kChunk); ++i) {
          const int32_t* r = out.Raw(i);
          if (!given) {
            LongClassesFromRawPrices(r, kRawDays, price.data(),
                                     out.ownClasses.data() + static_cast<size_t>(i) * kRawDays);
          }
          // A stock with a price on every day from its oldest price on fills every shortened
          // store as the long series does: a store it differs in needs days without a price
          // below a day with one.
          int end = kRawDays;
          while (end > 0 && r[end - 1] == 0) --end;
          int gaps = 0;
          for (int d = 0; d < end; ++d) gaps |= static_cast<int>(r[d] == 0);
          if (gaps == 0) continue;
          nonzero[0] = 0;
          for (int d = 0; d < kRawDays; ++d) nonzero[d + 1] = nonzero[d] + (r[d] != 0);
          out.differs[i] = ShortenedDiffers(nonzero, shifts);
        }
      },
      [](int) {});
}

bool ScoreShortened(const LongSeries& series, int pickedIndex, int shifts,
                    const RunControl& control, ShortenedHits& out) {
  const int total = series.total;
  out.stocks = total;
  out.shifts = shifts;
  for (auto* h : {&out.hits20, &out.hits100}) h->assign(static_cast<size_t>(shifts + 1) * total, 0);
  const uint8_t* pickedLong = series.Cls(pickedIndex);
  const int chunks = (total + kChunk - 1) / kChunk;
  return ParallelFor(
      chunks, control,
      [&](int c) {
        // The chunk's series side by side, shift k of lane l at [k * kChunk + l].
        uint8_t h20[(kTrackDays + 1) * kChunk];
        uint8_t h100[(kTrackDays + 1) * kChunk];
        uint8_t pickedBuffer[kSeriesDays];
        uint8_t buffer[kSeriesDays];
        const int first = c * kChunk;
        const int count = std::min(total - first, kChunk);
        const uint8_t* lanes[kChunk] = {};
        for (int l = 0; l < count; ++l) lanes[l] = series.Cls(first + l);
        ShiftedHitsOfSeries(pickedLong, lanes, count, shifts, h20, h100);
        for (int k = 0; k <= shifts; ++k) {
          const size_t row = static_cast<size_t>(k) * total + first;
          std::memcpy(out.hits20.data() + row, h20 + k * kChunk, static_cast<size_t>(count));
          std::memcpy(out.hits100.data() + row, h100 + k * kChunk, static_cast<size_t>(count));
        }
        for (int l = 0; l < count; ++l) {
          const int i = first + l;
          const bool self = i == pickedIndex;
          // The picked stock's own counts stay zero; a store shortened differently is scored
          // on its own classes.
          const uint64_t slow =
              self ? ~uint64_t{0} : series.differs[i] | series.differs[pickedIndex];
          if (slow == 0) continue;
          for (int k = 0; k <= shifts; ++k) {
            if (((slow >> k) & 1) == 0) continue;
            uint8_t hit20 = 0;
            uint8_t hit100 = 0;
            if (!self) {
              const uint8_t* picked = series.Shortened(pickedIndex, k, pickedBuffer);
              const Prediction p = PredictStock(picked, series.Shortened(i, k, buffer), 1);
              hit20 = p.hits20;
              hit100 = p.hits100;
            }
            out.hits20[static_cast<size_t>(k) * total + i] = hit20;
            out.hits100[static_cast<size_t>(k) * total + i] = hit100;
          }
        }
      },
      [](int) {});
}

}  // namespace

int TrackRawDays() { return kRawDays; }

std::optional<ShortenedHits> ComputeShortenedHits(std::span<const int32_t> raw, int total,
                                                  int pickedIndex, int shifts,
                                                  const RunControl& control) {
  shifts = std::clamp(shifts, 0, kTrackDays);
  LongSeries series;
  ShortenedHits hits;
  if (pickedIndex < 0 || pickedIndex >= total) return hits;
  if (!PrepareLongSeries(raw, total, shifts, control, series)) return std::nullopt;
  if (!ScoreShortened(series, pickedIndex, shifts, control, hits)) return std::nullopt;
  return hits;
}

std::optional<TrackRows> ComputeTrackRows(std::span<const int32_t> raw, const StockList& stocks,
                                          const Lines& days, int pickedIndex,
                                          const RunControl& control,
                                          std::span<const uint8_t> longClasses) {
  const int total = static_cast<int>(stocks.size());
  const int shifts = std::clamp(static_cast<int>(days.size()) - 1, 0, kTrackDays);
  TrackRows out;
  if (shifts == 0 || pickedIndex < 0 || pickedIndex >= total) return out;
  LongSeries series;
  ShortenedHits hits;
  if (!PrepareLongSeries(raw, total, shifts, control, series, longClasses)) return std::nullopt;
  if (!ScoreShortened(series, pickedIndex, shifts, control, hits)) return std::nullopt;

  // The picked stock's classes in the whole store: its move on each forecast day.
  int32_t pickedPrice[kSeriesDays];
  uint8_t pickedNow[kSeriesDays];
  SeriesFromRawPrices(series.Raw(pickedIndex), kRawDays, pickedPrice, pickedNow);

  // Each forecast day's rankings and forecasts are independent of the others': the days are
  // shared out among the cores and their rows put in order afterwards.
  std::vector<TrackRow> rows20(static_cast<size_t>(shifts));
  std::vector<TrackRow> rows100(static_cast<size_t>(shifts));
  const bool finished = ParallelFor(
      shifts, control,
      [&](int index) {
        const int k = index + 1;
        std::vector<uint8_t> block(static_cast<size_t>(kRankingRows) * kSeriesDays);
        uint8_t pickedBuffer[kSeriesDays];
        uint8_t buffer[kSeriesDays];
        const uint8_t* picked = series.Shortened(pickedIndex, k, pickedBuffer);
        for (const bool longWindow : {false, true}) {
          const std::vector<uint8_t>& h = longWindow ? hits.hits100 : hits.hits20;
          const std::vector<int> order = RankByHits(h.data() + static_cast<size_t>(k) * total,
                                                    total, pickedIndex, kRankingRows);
          for (size_t j = 0; j < order.size(); ++j) {
            const uint8_t* s = series.Shortened(order[j], k, buffer);
            std::copy(s, s + kSeriesDays,
                      block.begin() + static_cast<std::ptrdiff_t>(j) * kSeriesDays);
          }
          const int count = static_cast<int>(order.size());
          const uint8_t top =
              Forecast(PredictStock(picked, block.data(), std::min(count, 1)), longWindow);
          const uint8_t group = Forecast(PredictStock(picked, block.data(), count), longWindow);
          TrackRow row{days[static_cast<size_t>(k - 1)], top, group, pickedNow[k - 1],
                       order.empty() ? StockEntry{} : stocks[static_cast<size_t>(order.front())]};
          (longWindow ? rows100 : rows20)[static_cast<size_t>(index)] = std::move(row);
        }
      },
      [](int) {});
  if (!finished) return std::nullopt;
  out.rows20 = std::move(rows20);
  out.rows100 = std::move(rows100);
  return out;
}

}  // namespace torivane
