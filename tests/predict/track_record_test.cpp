/*
 * Checks the track record that a prediction run keeps against literal prediction runs on stores
 * made shorter by their newest days. For each generated market case, the test writes a store, runs
 * RunPrediction and reads the matching track file. Then, for each k, it writes a second store
 * without the k newest days and runs the literal prediction there. It compares the whole rankings
 * that ComputeShortenedHits gives for shift k, and the day, top stock, forecasts and actual class
 * of record row k - 1.
 */
#include "predict/track_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record.h"
#include "market/market_model.h"
#include "predict/chance_level.h"
#include "predict/prediction_run.h"
#include "predict/result_file.h"
#include "predict/track_file.h"
#include "store/series.h"
#include "tests/support/literal_prediction.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

// The market without its k newest days, as a store of its own.
market::Market Shortened(const market::Market& market, int k) {
  // Index 0 of price is the newest day, so erasing from the front drops the k newest days.
  market::Market m = market;
  m.price.erase(m.price.begin(), m.price.begin() + k);
  return m;
}

// The record equals, forecast for forecast, what literal prediction runs on the store
// without its k newest days give for k = 1..40 (or as many as the store allows).
TEST(TrackRecordTest, EqualsLiteralRunsOnShortenedStores) {
  struct Case {
    const char* what;
    int stocks, days;
    uint64_t seed;
    double gapShare;
    int copies;    // > 0: stock i moves like stock i % copies (many equal hit counts)
    int gapStock;  // >= 0: this stock has no price on days 200..275
    int picked;
  };
  const Case cases[] = {
      {"300 days with gaps", 60, 300, 21, 0.01, 0, -1, 17},
      {"copied series", 50, 290, 22, 0.0, 7, -1, 3},
      {"a forecaster's long gap", 50, 300, 23, 0.002, 0, 40, 8},
      {"the picked stock's long gap", 50, 300, 24, 0.002, 0, 8, 8},
      {"a store of 25 days", 40, 25, 25, 0.01, 0, -1, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market::MarketParams params;
    params.stocks = c.stocks;
    params.days = c.days;
    params.seed = c.seed;
    params.gapShare = c.gapShare;
    market::Market market = market::GenerateMarket(params);
    for (int d = 0; d < c.days; ++d) {
      for (int i = 0; i < c.stocks; ++i) {
        // Copying stock i % copies makes many stocks give equal hit counts, which exercises how
        // ties are ranked.
        if (c.copies > 0) market.price[d][i] = market.price[d][i % c.copies];
        // A price of 0 marks a day without a price.
        if (i == c.gapStock && d >= 200 && d <= 275) market.price[d][i] = 0;
      }
    }
    const std::vector<std::string> dates = testdata::TradingDates(c.days, 2026, 11, 30);
    TempDir dir;
    testdata::WriteStore(dir.path(), market, dates);
    const StoreLists lists = LoadStoreLists(dir.path());
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, c.picked, {}).status,
              PredictionStatus::kDone);
    const std::optional<TrackFile> track = ReadMatchingTrackFile(dir.path());
    ASSERT_TRUE(track);
    // A store of `days` days gives at most days - 1 rows; the 25-day case gives min(kTrackDays,
    // 24).
    const int expectDays = std::min(kTrackDays, c.days - 1);
    ASSERT_EQ(static_cast<int>(track->rows20.size()), expectDays);
    ASSERT_EQ(static_cast<int>(track->rows100.size()), expectDays);
    EXPECT_EQ(track->storeDays, c.days);
    const DaySeries picked = LoadSeries(dir.path(), c.picked);
    const int total = static_cast<int>(lists.stocks.size());
    const std::optional<ShortenedHits> hits = ComputeShortenedHits(
        LoadAllRawPrices(dir.path(), total, TrackRawDays()), total, c.picked, expectDays, {});
    ASSERT_TRUE(hits);

    for (int k = 1; k <= expectDays; ++k) {
      SCOPED_TRACE(k);
      TempDir older;
      // Dropping the first k dates keeps the dates in step with Shortened(market, k).
      const std::vector<std::string> olderDates(dates.begin() + k, dates.end());
      testdata::WriteStore(older.path(), Shortened(market, k), olderDates);
      const testdata::LiteralPredictionResult literal = testdata::RunLiteralPrediction(
          older.path(), lists.stocks, Lines(olderDates.begin(), olderDates.end()), c.picked, false);
      const Lines& lines = literal.resultLines;
      // The whole rankings, so that every stock's hit counts are checked, not only the top.
      const size_t at = static_cast<size_t>(k) * total;
      EXPECT_EQ(RankByHits(hits->hits20.data() + at, total, c.picked, total), literal.ranking20);
      EXPECT_EQ(RankByHits(hits->hits100.data() + at, total, c.picked, total), literal.ranking100);
      const TrackRow& r20 = track->rows20[k - 1];
      const TrackRow& r100 = track->rows100[k - 1];
      // Row k - 1 is the forecast made from the store that ends at dates[k]. It is for day dates[k
      // - 1], and the picked stock's class on that day is the actual class.
      EXPECT_EQ(r20.day, dates[k - 1]);
      EXPECT_EQ(r20.top.code, GetField(lines[2], 5));
      EXPECT_EQ(std::to_string(r20.topForecast), GetField(lines[2], 3));
      EXPECT_EQ(std::to_string(r20.groupForecast), GetField(lines[22], 0));
      EXPECT_EQ(r100.day, dates[k - 1]);
      EXPECT_EQ(r100.top.code, GetField(lines[23], 5));
      EXPECT_EQ(std::to_string(r100.topForecast), GetField(lines[23], 4));
      EXPECT_EQ(std::to_string(r100.groupForecast), GetField(lines[43], 0));
      EXPECT_EQ(r20.actualClass, picked.cls[k - 1]);
      // Both windows score the same day's move, so their actual classes must agree.
      EXPECT_EQ(r100.actualClass, r20.actualClass);
    }
  }
}

}  // namespace
}  // namespace torivane
