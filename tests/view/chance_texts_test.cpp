// The chance line, the above-chance test of a ranking row and the scan texts.
#include "view/chance_texts.h"

#include <gtest/gtest.h>

#include "predict/hitrate.h"
#include "predict/predictor.h"
#include "view/scan_texts.h"

namespace torivane {
namespace {

TEST(ChanceTextsTest, LineAndDetail) {
  EXPECT_EQ(ChanceLineText({62, 55, 58}),
            "偶然の水準: 最上位 62 回 / 20位 55 回 (両リスト合わせて95%)");
  EXPECT_EQ(ChanceDetailText({62, 55, 58}, 200),
            "偶然の水準 (両リスト合わせて95%, 200 回の回転): 最上位 62 回 / 20位 55 回 / "
            "グループ予想 58 回");
}

TEST(ChanceTextsTest, RowsStrictlyAboveTheBestByChanceAreMarked) {
  // Every rate text the result file can hold reads back as its hit count.
  for (int h = 0; h <= kBackTestDays; ++h) EXPECT_EQ(HitsOfRateText(HitRateText(HitRate(h))), h);
  EXPECT_FALSE(HitsOfRateText("x"));

  ChanceFile chance;
  chance.level = {{60, 50, 55}, {70, 60, 65}, 200};
  auto row = [](int hits20, int hits100) {
    ResultRow r;
    r.rate20 = HitRateText(HitRate(hits20));
    r.rate100 = HitRateText(HitRate(hits100));
    return r;
  };
  struct Case {
    int hits20, hits100;
    bool above20, above100;
  };
  const Case cases[] = {
      {60, 70, false, false}, {61, 70, true, false}, {60, 71, false, true}, {0, 98, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hits20) + " " + std::to_string(c.hits100));
    const ResultRow r = row(c.hits20, c.hits100);
    EXPECT_EQ(RowAboveChance(r, false, chance), c.above20);
    EXPECT_EQ(RowAboveChance(r, true, chance), c.above100);
    EXPECT_EQ(AboveChanceField(r, true, chance), c.above100 ? "1" : "0");
    EXPECT_EQ(AboveChanceField(r, true, std::nullopt), "");
  }
}

TEST(ScanTextsTest, CsvAndCells) {
  ScanFile scan;
  scan.newestDay = "2026/12/11";
  scan.rotations = 19;
  scan.stockCount = 3;
  scan.rows = {{"1301",
                "あおば, \"印刷\"",
                {"1302", "昭和", 80, 63, 2, 60},
                {"1302", "昭和", 82, 61, 3, 58}},
               {"1303", "東亜", {"", "", 0, 0, 1, 0}, {"1304", "西部", 50, 62, 4, 49}}};
  const std::vector<std::string> csv = ScanCsvLines(scan, -1);
  ASSERT_EQ(csv.size(), 5u);
  EXPECT_EQ(
      csv[0],
      "code,name,window,best_code,best_name,best_hits,chance_hits,above_chance,group_forecast");
  EXPECT_EQ(csv[1], "1301,\"あおば, \"\"印刷\"\"\",20,1302,昭和,80,63,1,2");
  EXPECT_EQ(csv[2], "1301,\"あおば, \"\"印刷\"\"\",100,1302,昭和,82,61,1,3");
  EXPECT_EQ(csv[3], "1303,東亜,20,,,0,0,0,1");
  EXPECT_EQ(csv[4], "1303,東亜,100,1304,西部,50,62,0,4");
  EXPECT_EQ(ScanCsvLines(scan, 1).size(), 3u);
  EXPECT_EQ(ScanTableLines(scan, 0).size(), 2u);

  const std::vector<ScanCell> cells = ScanRowCells(scan.rows[0]);
  ASSERT_EQ(cells.size(), ScanColumnTitles().size());
  EXPECT_EQ(ScanColumnTitles()[kScanExcessColumn], "100日 超過");
  EXPECT_EQ(cells[kScanExcessColumn].text, "+21");
  EXPECT_EQ(cells[kScanExcessColumn].sortKey, 21);
  EXPECT_EQ(cells[3].text, "82 回 (83.7%)");
  EXPECT_EQ(cells[6].text, "○");
  EXPECT_EQ(ScanRowCells(scan.rows[1])[kScanExcessColumn].text, "-12");
}

}  // namespace
}  // namespace torivane
