#include "market/market_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "base/record.h"
#include "base/textfile.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "tests/market/strong_pairs.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane::market {
namespace {

MarketParams Small(uint64_t seed) {
  MarketParams params;
  params.stocks = 300;
  params.days = 250;
  params.seed = seed;
  params.gapShare = 0.01;
  return params;
}

TEST(MarketModelTest, SameSeedSameMarket) {
  const Market a = GenerateMarket(Small(5));
  const Market b = GenerateMarket(Small(5));
  const Market c = GenerateMarket(Small(6));
  EXPECT_EQ(a.codes, b.codes);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.price, b.price);
  EXPECT_NE(a.price, c.price);
}

// The market for judging the scan: a common factor, thin trading and planted pairs as asked.
TEST(MarketModelTest, RichMarketHasItsFactorThinStocksAndPairs) {
  MarketParams params = Small(8);
  params.gapShare = 0;
  params.leaderShare = 0;
  params.highPrices = false;
  params.factorShare = 0.4;
  params.volClustering = 1;
  params.thinShare = 0.4;
  params.plantedPairs = 10;
  params.pairCorrelation = 0.71;
  const Market m = GenerateMarket(params);
  ASSERT_EQ(m.thin.size(), 300u);
  EXPECT_EQ(GenerateMarket(params).price, m.price);

  // Daily log changes of the stocks that trade every day and start above 1000 yen (whole-yen
  // prices hardly round their changes to nothing).
  std::vector<std::vector<double>> changes;
  int thin = 0, followers = 0;
  double staleThin = 0, staleOther = 0, realized = 0;
  for (size_t i = 0; i < m.codes.size(); ++i) {
    int still = 0;
    for (int d = 0; d < 249; ++d) still += m.price[d][i] == m.price[d + 1][i];
    (m.thin[i] ? staleThin : staleOther) += still / 249.0;
    thin += m.thin[i];
    if (m.leader[i] >= 0) {
      ++followers;
      EXPECT_FALSE(m.thin[i]);
      realized += m.pairCorrelation[i];
    }
    if (m.thin[i] || m.price[249][i] < 1000 || changes.size() >= 40) continue;
    std::vector<double> c;
    for (int d = 0; d < 249; ++d) c.push_back(std::log(double(m.price[d][i]) / m.price[d + 1][i]));
    changes.push_back(c);
  }
  EXPECT_NEAR(thin / 300.0, 0.4, 0.08);
  EXPECT_EQ(followers, 10);
  EXPECT_NEAR(realized / followers, 0.71, 0.06);  // each pair's own varies with its spells
  EXPECT_GT(staleThin / thin, 0.2);
  EXPECT_LT(staleOther / (300 - thin), 0.15);
  // Mean pairwise correlation near the factor's share (betas spread it a little).
  double sum = 0;
  int pairs = 0;
  for (size_t a = 0; a < changes.size(); ++a)
    for (size_t b = a + 1; b < changes.size(); ++b, ++pairs) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int d = 0; d < 249; ++d) {
        const double x = changes[a][d], y = changes[b][d];
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
      }
      sum += (sab - sa * sb / 249) / std::sqrt((saa - sa * sa / 249) * (sbb - sb * sb / 249));
    }
  ASSERT_GT(pairs, 100);
  EXPECT_NEAR(sum / pairs, 0.4, 0.12);
}

TEST(MarketModelTest, CodesNamesAndPrices) {
  const Market m = GenerateMarket(Small(1));
  ASSERT_EQ(m.codes.size(), 300u);
  ASSERT_EQ(m.names.size(), 300u);
  ASSERT_EQ(m.price.size(), 250u);
  EXPECT_EQ(m.codes[0], "1301");
  for (std::size_t i = 1; i < m.codes.size(); ++i)
    EXPECT_LT(StrToIntDef(m.codes[i - 1], 0), StrToIntDef(m.codes[i], 0)) << i;
  bool marks = false;
  for (const std::string& name : m.names) {
    EXPECT_FALSE(name.empty());
    // Every name survives the trip through code page 932 that tcode.dat makes.
    EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(name)), name);
    marks = marks || name.find("㈱") != std::string::npos;
  }
  EXPECT_TRUE(marks);

  int gaps = 0, high = 0, moves = 0, calm = 0;
  for (int d = 0; d < 250; ++d) {
    for (int i = 0; i < 300; ++i) {
      const int32_t p = m.price[d][i];
      gaps += p == 0;
      high += p > 32767;
      EXPECT_GE(p, 0);
      if (d + 1 < 250 && p > 0 && m.price[d + 1][i] > 0) {
        ++moves;
        calm += std::abs(p - m.price[d + 1][i]) * 100 <= 3 * m.price[d + 1][i];
      }
    }
  }
  EXPECT_GT(gaps, 0);
  EXPECT_GT(high, 0);
  EXPECT_GT(calm, moves * 8 / 10);  // mostly within 3 %
  EXPECT_LT(calm, moves);           // but not always

  MarketParams low = Small(1);
  low.highPrices = false;
  for (const auto& day : GenerateMarket(low).price)
    for (int32_t p : day) ASSERT_LE(p, 32767);
}

// Followers copy a leader's move of the day before, so scoring finds forecasting stocks
// far better than chance; without followers nothing stands out.
TEST(MarketModelTest, LeadersAreFoundByThePredictor) {
  auto strongPairs = [](double leaderShare) {
    MarketParams params = Small(9);
    params.stocks = 120;
    params.leaderShare = leaderShare;
    return testdata::StrongPairs(GenerateMarket(params),
                                 testdata::TradingDates(params.days, 2026, 12, 16));
  };
  EXPECT_GE(strongPairs(0.2), 10);
  EXPECT_EQ(strongPairs(0.0), 0);
}

TEST(StoreGenTest, TradingDatesSkipWeekends) {
  EXPECT_EQ(testdata::TradingDates(3, 2020, 5, 4),
            (std::vector<std::string>{"2020/05/04", "2020/05/01", "2020/04/30"}));
  EXPECT_EQ(testdata::TradingDates(2, 2020, 5, 3),
            (std::vector<std::string>{"2020/05/01", "2020/04/30"}));
  EXPECT_EQ(testdata::TradingDates(2, 2020, 3, 2),
            (std::vector<std::string>{"2020/03/02", "2020/02/28"}));
  EXPECT_EQ(testdata::TradingDates(2, 2021, 1, 1),
            (std::vector<std::string>{"2021/01/01", "2020/12/31"}));
  EXPECT_TRUE(testdata::TradingDates(0, 2021, 1, 1).empty());
}

TEST(StoreGenTest, WritesTheThreeStoreFiles) {
  testdata::TempDir dir;
  MarketParams params = Small(3);
  params.stocks = 50;
  params.days = 260;
  const Market m = GenerateMarket(params);
  const auto dates = testdata::TradingDates(params.days, 2026, 12, 16);
  testdata::WriteStore(dir.path(), m, dates);

  const StoreLists lists = LoadStoreLists(dir.path());
  ASSERT_EQ(lists.stocks.size(), 50u);
  EXPECT_EQ(lists.stocks[7], (StockEntry{m.codes[7], m.names[7]}));
  EXPECT_EQ(lists.days, dates);

  const auto records = ReadAllRecords(StockDatPath(dir.path()));
  std::size_t priced = 0;
  for (const auto& day : m.price)
    for (int32_t p : day) priced += p != 0;
  ASSERT_EQ(records.size(), priced);
  for (std::size_t r = 1; r < records.size(); ++r) {
    // Day blocks in rising day order, stocks in list order within a block.
    ASSERT_TRUE(records[r - 1].day < records[r].day ||
                (records[r - 1].day == records[r].day && records[r - 1].stock < records[r].stock));
    ASSERT_EQ(records[r].price, m.price[records[r].day][records[r].stock]);
  }

  const auto all = LoadAllSeries(dir.path(), 50);
  for (int i = 0; i < 50; ++i) {
    const DaySeries s = LoadSeries(dir.path(), i);
    ASSERT_EQ(all[i].price, s.price) << i;
    ASSERT_EQ(all[i].cls, s.cls) << i;
    for (int d = 0; d < kSeriesDays; ++d) {
      if (m.price[d][i] != 0) {
        ASSERT_EQ(s.price[d], m.price[d][i]) << i << " " << d;
      }
    }
  }
}

}  // namespace
}  // namespace torivane::market
