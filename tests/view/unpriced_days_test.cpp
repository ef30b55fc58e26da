// The note on scored days whose move starts from a day without a price.
#include "view/unpriced_days.h"

#include <gtest/gtest.h>

#include <string>

#include "predict/predictor.h"

namespace torivane {
namespace {

// A series with a price of 100 on days 0 .. firstPriced and none before (older days).
DaySeries ListedSince(int firstPriced) {
  DaySeries s;
  for (int d = 0; d <= firstPriced && d < kSeriesDays; ++d) s.price[static_cast<size_t>(d)] = 100;
  return s;
}

TEST(UnpricedDaysTest, CountsScoredMovesFromNoPrice) {
  struct Case {
    int firstPriced;
    int days;
  };
  // Listed 30 trading days ago: the moves into days 29 .. 97 start from a price of 0.
  const Case cases[] = {{29, 69},           {kSeriesDays - 1, 0},
                        {kBackTestDays, 0}, {kBackTestDays - 1, 1},
                        {0, kBackTestDays}, {-1, kBackTestDays}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstPriced);
    EXPECT_EQ(UnpricedScoredDays(ListedSince(c.firstPriced)), c.days);
  }
  // A gap after the first price is filled from the day before: a day without change.
  DaySeries gap = ListedSince(kSeriesDays - 1);
  gap.price[10] = gap.price[11];
  EXPECT_EQ(UnpricedScoredDays(gap), 0);
}

TEST(UnpricedDaysTest, TextOnlyForTheStoreOfTheResultAndOnlyWithSuchDays) {
  EXPECT_EQ(UnpricedDaysText(0), "");
  EXPECT_EQ(UnpricedDaysText(69),
            "注意: 採点した98日のうち 69 日は前日に株価の記録のない日で (上場前など)、"
            "値上(3%以上) と数えています");

  const StockList stocks = ReadStockList({"1301;;a", "1302;;b"});
  const Lines days = {"2026/12/11", "2026/12/10"};
  const DaySeries listed = ListedSince(29), full = ListedSince(kSeriesDays - 1);
  auto seriesOf = [&](int index) { return index == 1 ? &listed : &full; };
  EXPECT_EQ(UnpricedDaysTextFor(stocks, days, "1302", "2026/12/11", seriesOf),
            UnpricedDaysText(69));
  EXPECT_EQ(UnpricedDaysTextFor(stocks, days, "1301", "2026/12/11", seriesOf), "");
  // A store with another newest day scored other days; a stock it lacks, none.
  EXPECT_EQ(UnpricedDaysTextFor(stocks, days, "1302", "2026/12/10", seriesOf), "");
  EXPECT_EQ(UnpricedDaysTextFor(stocks, days, "1303", "2026/12/11", seriesOf), "");
}

}  // namespace
}  // namespace torivane
