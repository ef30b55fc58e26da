#include "view/result_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "predict/result_file.h"

namespace torivane {
namespace {

// Both rankings of 20 rows; row r of a ranking has code 1300 + 100 * half + r.
ResultFile SampleResult() {
  ResultFile f;
  f.picked = {"7203", "トヨタ自動車"};
  f.newestDay = "2026/12/16";
  for (int half = 0; half < 2; ++half) {
    ResultRanking& ranking = half == 0 ? f.ranking20 : f.ranking100;
    for (int r = 0; r < kRankingRows; ++r) {
      ResultRow row;
      row.stockIndex = std::to_string(r);
      row.rate20 = "69.3877563476563";
      row.rate100 = "1.02040815353394";
      row.forecast20 = "3";
      row.forecast100 = "1";
      row.stock = {std::to_string(1300 + 100 * half + r), "銘柄" + std::to_string(r)};
      ranking.rows.push_back(row);
    }
  }
  f.ranking20.group = {"4", "91.8367309570313", "50"};
  f.ranking100.group = {"2", "0", "100"};
  // As a read gives it: with the hit counts behind the rate texts.
  return ReadResultLines(ResultFileLines(f)).file;
}

Lines SplitCrLf(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST(ResultCsvTest, BothRankingsWithTheirGroupRowsInFileOrder) {
  ResultFile f = SampleResult();
  f.ranking100.rows[4].stock.name = "A,\"B\" 工業";
  f.ranking100.rows[5].stock.name = "改\n行";
  const std::string csv = ResultCsv(f);
  EXPECT_NE(csv.substr(0, 3), kUtf8Bom);
  const Lines lines = SplitCrLf(csv);
  // A bare LF inside quotes does not end the record.
  ASSERT_EQ(lines.size(), 1u + 2 * 21);
  EXPECT_EQ(lines[0], "window,rank,code,name,forecast,hits,rate,above_chance");
  // Each ranking row takes the forecast and rate of its own window.
  EXPECT_EQ(lines[1], "20,1,1300,銘柄0,3,68,69.4,");
  EXPECT_EQ(lines[20], "20,20,1319,銘柄19,3,68,69.4,");
  EXPECT_EQ(lines[21], "20,G,,,4,90,91.8,");
  EXPECT_EQ(lines[22], "100,1,1400,銘柄0,1,1,1.0,");
  EXPECT_EQ(lines[26], "100,5,1404,\"A,\"\"B\"\" 工業\",1,1,1.0,");
  EXPECT_EQ(lines[27], "100,6,1405,\"改\n行\",1,1,1.0,");
  EXPECT_EQ(lines[42], "100,G,,,2,98,100.0,");

  // With the chance figures of the result: 1 above the best-by-chance level, 0 at or below
  // it, nothing on the group rows.
  ChanceFile chance;
  chance.level.w20.best = 67;
  chance.level.w100.best = 1;
  const Lines marked = SplitCrLf(ResultCsv(f, chance));
  EXPECT_EQ(marked[1], "20,1,1300,銘柄0,3,68,69.4,1");
  EXPECT_EQ(marked[21], "20,G,,,4,90,91.8,");
  EXPECT_EQ(marked[22], "100,1,1400,銘柄0,1,1,1.0,0");
}

// The hits field comes from the count a read takes back from each stored rate text: the rate
// times 98 / 100 to the nearest hit, within 0..98, 0 for a text that is not a number.
TEST(ResultCsvTest, HitsFromRateTexts) {
  const struct {
    const char* rate;
    int hits;
  } cases[] = {{"0", 0},
               {"1.02040815353394", 1},
               {"2.04081630706787", 2},
               {"50", 49},
               {"69.3877563476563", 68},
               {"91.8367309570313", 90},
               {"100", 98},
               {"", 0},
               {"x", 0},
               {"-5", 0},
               {"250", 98}};
  for (const auto& c : cases) {
    const std::string rate = c.rate;
    const ResultFileRead read = ReadResultLines({"1300;;x",
                                                 "2026/12/16",
                                                 "0;;" + rate + ";;" + rate + ";;1;;1;;1301;;y",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "x",
                                                 "1;;" + rate + ";;" + rate});
    const ResultRow& row = read.file.ranking20.rows.at(0);
    EXPECT_EQ(row.hits20, c.hits) << c.rate;
    EXPECT_EQ(row.hits100, c.hits) << c.rate;
    EXPECT_EQ(read.file.ranking20.group.hits20, c.hits) << c.rate;
    EXPECT_EQ(read.file.ranking20.group.hits100, c.hits) << c.rate;
  }
}

TEST(ResultCsvTest, FieldsAreQuotedOnlyWhenNeeded) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"", ""},           {"日本電機", "日本電機"}, {"a b", "a b"},       {"a,b", "\"a,b\""},
      {"\"", "\"\"\"\""}, {"a\rb", "\"a\rb\""},     {"a\nb", "\"a\nb\""}, {"'x'", "'x'"}};
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.field), c.written) << c.field;
}

}  // namespace
}  // namespace torivane
