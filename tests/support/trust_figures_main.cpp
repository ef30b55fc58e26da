// trust-figures [--stocks N] [--markets M] [--picked P] [--seed S] [--rotations R]
// Measures, on simulated markets in which no stock leads another, what the figures of a
// prediction are worth: the hit rates the result shows (the best forecaster and the group,
// chosen and scored on the same 98 days), the walk-forward record (each of the 40 newest days
// forecast from the days before it), and how often a ○ shows in either list. Prints a table.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "market/market_model.h"
#include "predict/chance_level.h"
#include "predict/prediction_steps.h"
#include "predict/run_store.h"
#include "predict/track_record.h"
#include "store/series.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"
#include "view/chance_texts.h"

namespace {

using namespace torivane;

// Prints the synopsis and returns status 2, which main passes straight out on any bad argument.
int Usage() {
  std::fprintf(stderr,
               "usage: trust-figures [--stocks N] [--markets M] [--picked P] [--seed S] "
               "[--rotations R]\n");
  return 2;
}

// Accepts only a whole decimal number in low..high. Empty text or trailing characters fail, and
// strtoll clamps an overflowing value to the long long limits, which lie outside the range.
bool ReadInt(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end != '\0' || end == text || v < low || v > high) return false;
  out = v;
  return true;
}

// Sums hits and scored days across trials. Percent gives 0 when nothing was scored instead of
// dividing by zero.
struct Tally {
  long long hits = 0, days = 0;
  void Add(long long h, long long d) {
    hits += h;
    days += d;
  }
  double Percent() const { return days ? 100.0 * static_cast<double>(hits) / days : 0.0; }
};

}  // namespace

int main(int argc, char** argv) {
  long long stocks = 4000, markets = 1, picked = 100, seed = 1, rotations = kChanceRotations;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument with nothing after it is rejected before its
    // name is checked.
    if (i + 1 >= argc) return Usage();
    long long* target = arg == "--stocks"      ? &stocks
                        : arg == "--markets"   ? &markets
                        : arg == "--picked"    ? &picked
                        : arg == "--seed"      ? &seed
                        : arg == "--rotations" ? &rotations
                                               : nullptr;
    // An unknown name or a value outside 1..32767 ends the run with the usage text.
    if (!target || !ReadInt(argv[++i], 1, 32767, *target)) return Usage();
  }
  // More picks than stocks would repeat indices, so the count is capped.
  if (picked > stocks) picked = stocks;
  constexpr int kDays = 365;
  Tally inTop[2], inGroup[2], wfTop[2], wfGroup[2];
  Tally rises;  // forecasting "rise" every day of the record, for comparison
  long long trials = 0, marked[2] = {0, 0}, markedEither = 0, markedEitherAt95 = 0;
  try {
    for (long long m = 0; m < markets; ++m) {
      market::MarketParams params;
      params.stocks = static_cast<int>(stocks);
      params.days = kDays;
      // Consecutive seeds give each market its own draw.
      params.seed = static_cast<uint64_t>(seed + m);
      params.leaderShare = 0;
      // The scratch folder lasts for one market's loop body and is removed before the next market
      // is built.
      testdata::TempDir dir{"torivane-trust"};
      testdata::WriteStore(dir.path(), market::GenerateMarket(params),
                           testdata::TradingDates(kDays, 2026, 11, 30));
      const StoreLists lists = LoadStoreLists(dir.path());
      const StoreSeries store = LoadStoreSeries(dir.path(), lists.stocks, lists.days);
      const std::vector<const uint8_t*>& classes = store.classes;
      const std::vector<int32_t> raw = LoadAllRawPrices(dir.path(), params.stocks, TrackRawDays());
      for (long long p = 0; p < picked; ++p) {
        // Spreads the picks evenly over the list: 4000 stocks and 100 picks give indices 0, 40,
        // 80, ... 3960.
        const int index = static_cast<int>(p * stocks / picked);
        const std::optional<ResultFile> result =
            BuildResult(dir.path(), lists.stocks, lists.days, index, {});
        const std::optional<TrackRows> track =
            ComputeTrackRows(raw, lists.stocks, lists.days, index, {});
        // A stock without a result or a track record enters no tally, and trials counts only the
        // stocks kept.
        if (!result || !track) continue;
        ++trials;
        const ResultRanking* rankings[2] = {&result->ranking20, &result->ranking100};
        const std::vector<TrackRow>* rows[2] = {&track->rows20, &track->rows100};
        for (int w = 0; w < 2; ++w) {
          const ResultRanking& r = *rankings[w];
          // w 0 is the 20-day list and w 1 the 100-day list. The top row's hits and the group's
          // hits are counted against the same kBackTestDays they were chosen on.
          inTop[w].Add(w ? r.rows[0].hits100 : r.rows[0].hits20, kBackTestDays);
          inGroup[w].Add(w ? r.group.hits100 : r.group.hits20, kBackTestDays);
          for (const TrackRow& row : *rows[w]) {
            wfTop[w].Add(ForecastHit(row.topForecast, row.actualClass), 1);
            wfGroup[w].Add(ForecastHit(row.groupForecast, row.actualClass), 1);
            // Counted from the 20-day rows only, so each record day enters the baseline once.
            if (w == 0) rises.Add(ForecastHit(3, row.actualClass), 1);
          }
        }
        std::vector<RotationFigures> figs;
        const std::optional<ChanceLevel> level =
            ComputeChanceLevel(classes, index, ChanceSeed(result->picked.code, result->newestDay),
                               {}, static_cast<int>(rotations), &figs, false);
        ChanceFile chance;
        chance.level = *level;
        bool any = false;
        for (int w = 0; w < 2; ++w) {
          bool mark = false;
          // A list counts as marked when any one of its rows beats the chance level.
          for (const ResultRow& row : rankings[w]->rows)
            mark = mark || RowAboveChance(row, w, chance);
          marked[w] += mark;
          any = any || mark;
        }
        markedEither += any;
        std::vector<int> b20, b100;
        for (const RotationFigures& f : figs) {
          b20.push_back(f.w20.best);
          b100.push_back(f.w100.best);
        }
        // A second threshold, taken per list: the 95th percentile of the best hit counts across
        // rotations. A row must exceed it strictly.
        const int old20 = Percentile95(b20), old100 = Percentile95(b100);
        bool anyOld = false;
        for (const ResultRow& row : result->ranking20.rows) anyOld = anyOld || row.hits20 > old20;
        for (const ResultRow& row : result->ranking100.rows)
          anyOld = anyOld || row.hits100 > old100;
        markedEitherAt95 += anyOld;
        // The carriage return keeps rewriting one progress line on stderr. The newline printed
        // after the loops ends it.
        std::fprintf(stderr, "\r%lld / %lld", trials, markets * picked);
      }
    }
  } catch (const std::exception& e) {
    // Any exception stops the whole measurement with status 1 and prints no table.
    std::fprintf(stderr, "trust-figures: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "\n");
  std::printf(
      "null market: %lld stocks x %d days, %lld market(s), %lld picked stocks, %lld "
      "rotations\n",
      stocks, kDays, markets, trials, rotations);
  std::printf("| list | shown: best | shown: group | walk-forward: best | walk-forward: group |\n");
  for (int w = 0; w < 2; ++w) {
    std::printf("| %s | %.1f %% | %.1f %% | %.1f %% (%lld/%lld) | %.1f %% (%lld/%lld) |\n",
                w ? "100-day" : "20-day", inTop[w].Percent(), inGroup[w].Percent(),
                wfTop[w].Percent(), wfTop[w].hits, wfTop[w].days, wfGroup[w].Percent(),
                wfGroup[w].hits, wfGroup[w].days);
  }
  std::printf("forecasting \"rise\" on every day of the records: %.1f %% (%lld/%lld)\n",
              rises.Percent(), rises.hits, rises.days);
  // Shares are taken of the kept trials, and are 0 when none were kept.
  auto share = [&](long long n) { return trials ? 100.0 * static_cast<double>(n) / trials : 0.0; };
  std::printf(
      "a mark in the 20-day list %.1f %%, in the 100-day list %.1f %%, in either %.1f %% "
      "(%lld of %lld); each list at its own 95 %%: either %.1f %%\n",
      share(marked[0]), share(marked[1]), share(markedEither), markedEither, trials,
      share(markedEitherAt95));
  return 0;
}
