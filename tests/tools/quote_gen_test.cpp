// The sample market's archives: the server's layout and quote file format.
#include "tools/market/quote_gen.h"

#include <gtest/gtest.h>

#include "base/record.h"
#include "base/textfile.h"
#include "tests/support/temp_dir.h"
#include "update/quote_archive.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

TEST(SampleMarketTest, TradingDaysSkipWeekendsAndHolidays) {
  const year_month_day last{year(2024), month(1), day(9)};  // a Tuesday
  const auto days = testdata::TradingDays(last, 14);
  std::vector<std::string> texts;
  for (const auto& d : days) texts.push_back(testdata::QuoteStem(d));
  // 1-3 January are holidays; 6/7 and 30/31 December are weekends, 29 December is a Friday
  // and 31 December a holiday anyway.
  EXPECT_EQ(texts, (std::vector<std::string>{"T240109", "T240108", "T240105", "T240104", "T231229",
                                             "T231228", "T231227"}));
  EXPECT_EQ(testdata::ArchiveRelativePath(last), "2024/24_01/T240109.zip");
}

TEST(SampleMarketTest, ArchivesHoldOneCodePage932QuoteFileInTheServerLayout) {
  testdata::Market market;
  market.codes = {"1301", "1332", "7203"};
  market.names = {"極洋", "日本水産", "トヨタ自動車"};
  market.price = {{250, 0, 40000}, {240, 610, 39000}};  // day 0 newest; stock 1 has no quote on day 0
  const std::vector<year_month_day> days = {year_month_day{year(2020), month(5), day(1)},
                                            year_month_day{year(2020), month(4), day(30)}};
  testdata::TempDir dir("torivane-quotegen");
  const auto files = testdata::WriteMarketArchives(dir.path() / "k_data", market, days);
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

}  // namespace
}  // namespace torivane
