// The sample market's archives: the server's layout and quote file format.
#include "market/quote_gen.h"

#include <gtest/gtest.h>

#include <cmath>

#include <map>

#include "base/record.h"
#include "base/textfile.h"
#include "tests/market/strong_pairs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"
#include "update/quote_archive.h"
#include "update/quote_client.h"
#include "update/quote_url.h"
#include "update/update_run.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

TEST(SampleMarketTest, TradingDaysSkipWeekendsAndHolidays) {
  const year_month_day last{year(2024), month(1), day(9)};  // a Tuesday
  const auto days = market::TradingDays(last, 14);
  std::vector<std::string> texts;
  for (const auto& d : days) texts.push_back(market::QuoteStem(d));
  // 1-3 January are holidays; 6/7 and 30/31 December are weekends, 29 December is a Friday
  // and 31 December a holiday anyway.
  EXPECT_EQ(texts, (std::vector<std::string>{"T240109", "T240108", "T240105", "T240104", "T231229",
                                             "T231228", "T231227"}));
  EXPECT_EQ(market::ArchiveRelativePath(last), "2024/24_01/T240109.zip");
}

TEST(SampleMarketTest, ArchivesHoldOneCodePage932QuoteFileInTheServerLayout) {
  market::Market market;
  market.codes = {"1301", "1332", "7203"};
  market.names = {"極洋", "日本水産", "トヨタ自動車"};
  market.price = {{250, 0, 40000},
                  {240, 610, 39000}};  // day 0 newest; stock 1 has no quote on day 0
  const std::vector<year_month_day> days = {year_month_day{year(2020), month(5), day(1)},
                                            year_month_day{year(2020), month(4), day(30)}};
  testdata::TempDir dir("torivane-quotegen");
  const auto files = market::WriteMarketArchives(dir.path() / "k_data", market, days);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], dir.path() / "k_data" / "2020" / "20_05" / "T200501.zip");

  const fs::path csv = dir.path() / "T200501.csv";
  ASSERT_EQ(ExtractQuoteFile(files[0], "T200501.csv", csv).status, ExtractStatus::kExtracted);
  const Lines lines = LoadLines(csv);
  ASSERT_EQ(lines.size(), 3u);  // header, and the two stocks quoted that day
  EXPECT_FALSE(ReadQuoteLine(lines[0]).selected);
  EXPECT_EQ(GetCsvField(lines[1], 0), "2020/05/01");
  EXPECT_EQ(GetCsvField(lines[1], 3), "極洋");
  EXPECT_EQ(GetCsvField(lines[2], 3), "トヨタ自動車");
  const QuoteLine toyota = ReadQuoteLine(lines[2]);
  EXPECT_TRUE(toyota.usable);
  EXPECT_EQ(toyota.code, 7203);
  EXPECT_EQ(toyota.price, 40000);
  // Open is the day before's close; high and low bracket open and close; volume follows.
  EXPECT_EQ(GetCsvField(lines[2], 4), "39000");
  EXPECT_GE(StrToIntDef(GetCsvField(lines[2], 5), 0), 40000);
  EXPECT_LE(StrToIntDef(GetCsvField(lines[2], 6), 0), 39000);
  EXPECT_GT(StrToIntDef(GetCsvField(lines[2], 8), 0), 0);
  EXPECT_EQ(GetCsvField(lines[2], 9), "");
}

// The sample market written a day later holds the same bytes for every day both cover, so a
// store updated from either never mixes two histories.
TEST(SampleMarketTest, CalendarMarketGivesTheSameArchiveForADayWhateverItsEndDate) {
  market::MarketParams params;
  params.stocks = 60;
  params.seed = 2024;
  params.gapShare = 0.01;
  testdata::TempDir dir("torivane-quotegen");
  auto write = [&](const char* folder, year_month_day last) {
    std::map<std::string, std::string> bytes;  // archive path below the root -> bytes
    const fs::path root = dir.path() / folder;
    for (const fs::path& file : market::WriteCalendarMarketYear(root, last, params).archives)
      bytes[fs::relative(file, root).generic_string()] = testdata::ReadFileBytes(file);
    return bytes;
  };
  // 2026-12-16 and 17 are a Wednesday and a Thursday; a Monday follows a weekend.
  const auto first = write("a", year_month_day{year(2026), month(12), day(16)});
  const auto later = write("b", year_month_day{year(2026), month(12), day(17)});
  const auto monday = write("c", year_month_day{year(2026), month(12), day(21)});

  for (const auto* other : {&later, &monday}) {
    int common = 0;
    for (const auto& [path, data] : first) {
      const auto it = other->find(path);
      if (it == other->end()) continue;
      ++common;
      EXPECT_TRUE(it->second == data) << path;
    }
    EXPECT_GT(common, 230);
  }
  EXPECT_EQ(later.size() - later.count("2026/26_12/T261217.zip"),
            first.size() - first.count("2025/25_12/T251217.zip"));
  ASSERT_TRUE(later.count("2026/26_12/T261217.zip"));
  EXPECT_NE(later.at("2026/26_12/T261217.zip"), later.at("2026/26_12/T261216.zip"));

  // Another seed is another market.
  params.seed = 2025;
  EXPECT_NE(write("d", year_month_day{year(2026), month(12), day(16)}).at("2026/26_12/T261216.zip"),
            first.at("2026/26_12/T261216.zip"));
}

// The 250 trading days that end with `last`, newest first, as days and as "yyyy/mm/dd".
std::pair<std::vector<std::chrono::sys_days>, std::vector<std::string>> LastTradingDays(
    year_month_day last) {
  const auto calendar = market::TradingDays(last, 400);
  std::vector<std::chrono::sys_days> days(calendar.begin(), calendar.begin() + 250);
  std::vector<std::string> dates;
  for (const auto& d : days) {
    const year_month_day ymd(d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    dates.push_back(text);
  }
  return {days, dates};
}

// The calendar market keeps the planted leaders: scoring finds forecasting stocks far
// better than chance, and without followers none.
TEST(SampleMarketTest, CalendarMarketKeepsItsLeaders) {
  const year_month_day last{year(2026), month(12), day(16)};
  const auto trading = LastTradingDays(last);
  const std::vector<std::chrono::sys_days>& days = trading.first;
  const std::vector<std::string>& dates = trading.second;
  auto strongPairs = [&](double leaderShare) {
    market::MarketParams params;
    params.stocks = 120;
    params.seed = 9;
    params.leaderShare = leaderShare;
    const market::Market market = market::GenerateCalendarMarket(
        params, days,
        [](std::chrono::sys_days d) { return market::IsTradingDay(year_month_day(d)); });
    EXPECT_EQ(market.codes, market::GenerateMarket(params).codes);
    return testdata::StrongPairs(market, dates);
  };
  EXPECT_GE(strongPairs(0.2), 10);
  EXPECT_EQ(strongPairs(0.0), 0);
}

// The sample market's address reads back as its folder, whatever characters its path holds:
// an update through it finds the archives.
TEST(SampleMarketTest, AddressOfAFolderWithEscapesAndBlanksReadsBack) {
  testdata::TempDir dir;
  const fs::path folder = dir.path() / "my %41 market";
  market::MarketParams params;
  params.stocks = 3;
  const year_month_day last{year(2024), month(6), day(3)};
  const market::SampleMarket sample = market::WriteSampleMarket(folder, last, params);
  const std::optional<fs::path> path = FileUrlPath(sample.quoteUrl);
  ASSERT_TRUE(path) << sample.quoteUrl;
  EXPECT_EQ(*path, fs::absolute(folder) / "k_data" / "");
  QuoteClient client;
  const UpdateOutcome outcome =
      RunUpdate(dir.path() / "data", sample.quoteUrl, last, client, RunControl{});
  EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
  EXPECT_GT(outcome.daysRead, 200);
}

// The sample market plants a few leads of a strength a real market may show: a handful of
// followers whose daily change correlates 0.3 to 0.6 with their leader's of the day before,
// none of which the predictor finds nearly always right (the old sample market's followers
// copied their leaders and hit 94 to 96 of 98 days).
TEST(SampleMarketTest, SampleMarketLeadsAreFewAndOfRealisticStrength) {
  const year_month_day last{year(2026), month(12), day(16)};
  const auto trading = LastTradingDays(last);
  const std::vector<std::chrono::sys_days>& days = trading.first;
  const std::vector<std::string>& dates = trading.second;
  const market::MarketParams params = market::SampleMarketParams();
  const market::Market market = market::GenerateCalendarMarket(
      params, days,
      [](std::chrono::sys_days d) { return market::IsTradingDay(year_month_day(d)); });
  EXPECT_EQ(market.codes, market::MarketStockNames(params).codes);
  EXPECT_EQ(market.names, market::MarketStockNames(params).names);

  // change(d, i): stock i's relative change from day d + 1 to day d.
  auto change = [&](size_t d, int i) {
    return static_cast<double>(market.price[d][static_cast<size_t>(i)]) /
               market.price[d + 1][static_cast<size_t>(i)] -
           1.0;
  };
  int followers = 0;
  for (int f = 0; f < params.stocks; ++f) {
    const int l = market.leader[static_cast<size_t>(f)];
    if (l < 0) continue;
    ++followers;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
    for (size_t d = 0; d + 2 < market.price.size(); ++d) {
      if (!market.price[d][static_cast<size_t>(f)] ||
          !market.price[d + 1][static_cast<size_t>(f)] ||
          !market.price[d + 1][static_cast<size_t>(l)] ||
          !market.price[d + 2][static_cast<size_t>(l)])
        continue;  // a day without a quote
      const double x = change(d, f), y = change(d + 1, l);
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, ++n;
    }
    const double r = (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
    SCOPED_TRACE(market.codes[static_cast<size_t>(f)]);
    // 0.3 to 0.6, give or take what 250 days of sampling leave.
    EXPECT_GT(r, 0.18);
    EXPECT_LT(r, 0.72);
  }
  EXPECT_GE(followers, 3);
  EXPECT_LE(followers, 12);

  // The lists find a follower's leader well above a coin, never nearly always right.
  testdata::TempDir dir("torivane-sample-leads");
  testdata::WriteStore(dir.path(), market, dates);
  const auto series = LoadAllSeries(dir.path(), params.stocks);
  for (int f = 0; f < params.stocks; ++f) {
    const int l = market.leader[static_cast<size_t>(f)];
    if (l < 0) continue;
    const Prediction p = PredictStock(series[static_cast<size_t>(f)].cls.data(),
                                      series[static_cast<size_t>(l)].cls.data(), 1);
    EXPECT_LT(p.rate100, 85.0f) << market.codes[static_cast<size_t>(f)];
  }
}

}  // namespace
}  // namespace torivane
