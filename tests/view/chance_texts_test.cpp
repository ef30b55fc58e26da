// The chance line, the above-chance test of a ranking row and the scan texts.
#include "view/chance_texts.h"

#include <gtest/gtest.h>

#include "predict/hitrate.h"
#include "predict/predictor.h"
#include "view/scan_texts.h"

namespace torivane {
namespace {

TEST(ChanceTextsTest, LineAndDetail) {
  // Counts out of the 98 days and the rate a row with that count shows.
  EXPECT_EQ(ChanceLineText({62, 55, 58}),
            "偶然の水準: 最上位 62/98 回 (63.3%) ・ グループ予想 58/98 回 (59.2%)");
  EXPECT_EQ(ChanceDetailText({62, 55, 58}, 200),
            "偶然の水準 (両リスト合わせて95%, 200 回の回転): 最上位 62/98 回 (63.3%) / 20位 "
            "55/98 回 (56.1%) / グループ予想 58/98 回 (59.2%)");
  EXPECT_EQ(ChanceCountText(66), "66/98 回 (67.3%)");
  EXPECT_EQ(ChanceCountText(98), "98/98 回 (100.0%)");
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
    r.hits20 = hits20;
    r.hits100 = hits100;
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
  scan.stockCount = 4;
  scan.tested = 3;
  scan.expectedByChance = 0.0375;
  ScanFileRow marked{
      "1301", "あおば, \"印刷\"", {"1302", "昭和", 80, 63, 2, 60}, {"1302", "昭和", 82, 61, 3, 58}};
  marked.marked = true;
  marked.leaderCode = "1305";
  marked.leaderName = "北陸";
  marked.q = 0.0125;
  marked.leadSign = -1;
  ScanFileRow thin{"1303", "東亜", {"", "", 0, 0, 1, 0}, {"1304", "西部", 50, 62, 4, 49}};
  thin.thin = true;
  thin.leaderCode = "1302";
  thin.leaderName = "昭和";
  thin.q = 0.5;
  thin.leadSign = 1;
  ScanFileRow plain{"1306", "旭", {"1302", "昭和", 50, 60, 1, 50}, {"1302", "昭和", 51, 60, 1, 50}};
  plain.leaderCode = "1302";
  plain.q = 0.00001;
  plain.leadSign = 1;  // no leader named without a mark or flag: no direction either
  ScanFileRow untested{
      "1307", "光洋", {"1302", "昭和", 50, 60, 1, 50}, {"1302", "昭和", 51, 60, 1, 50}};
  scan.rows = {marked, thin, plain, untested};

  const std::vector<std::string> csv = ScanCsvLines(scan, -1);
  ASSERT_EQ(csv.size(), 9u);
  EXPECT_EQ(
      csv[0],
      "code,name,window,best_code,best_name,best_hits,chance_hits,above_chance,group_forecast,"
      "leader_code,q_value,thin_trading,lead_sign");
  // The stock's mark, leader, q-value and the lead's direction in both windows' lines; a
  // leader and its direction only beside a mark or a flag.
  EXPECT_EQ(csv[1], "1301,\"あおば, \"\"印刷\"\"\",20,1302,昭和,80,63,1,2,1305,0.0125,0,-1");
  EXPECT_EQ(csv[2], "1301,\"あおば, \"\"印刷\"\"\",100,1302,昭和,82,61,1,3,1305,0.0125,0,-1");
  EXPECT_EQ(csv[3], "1303,東亜,20,,,0,0,0,1,1302,0.5,1,1");
  EXPECT_EQ(csv[4], "1303,東亜,100,1304,西部,50,62,0,4,1302,0.5,1,1");
  EXPECT_EQ(csv[5], "1306,旭,20,1302,昭和,50,60,0,1,,1e-05,0,");
  EXPECT_EQ(csv[8], "1307,光洋,100,1302,昭和,51,60,0,1,,,0,");
  EXPECT_EQ(ScanCsvLines(scan, 1).size(), 3u);
  EXPECT_EQ(ScanTableLines(scan, 0).size(), 2u);
  // The table's columns line up by display width (a kanji is two columns wide).
  EXPECT_EQ(ScanTableLines(scan, 1)[2],
            "1301    あおば, \"印刷\"  20日   1302 昭和     80 回 (81.6%)  63 回       ○     2  "
            "   1305 北陸 (逆方向)  0.0125");
  EXPECT_EQ(
      ScanTableLines(scan, -1).back(),
      "1307    光洋            100日  1302 昭和     51 回 (52.0%)  60 回       -             1  "
      "   -                   -");

  const std::vector<std::string> titles = ScanColumnTitles();
  const std::vector<ScanCell> cells = ScanRowCells(scan.rows[0]);
  ASSERT_EQ(cells.size(), titles.size());
  EXPECT_EQ(titles[kScanExcessColumn], "100日 超過");
  EXPECT_EQ(cells[kScanExcessColumn].text, "+21");
  EXPECT_EQ(cells[kScanExcessColumn].sortKey, 21);
  EXPECT_EQ(titles[kScanQColumn], "q値");
  EXPECT_EQ(cells[kScanQColumn].text, "0.0125");
  EXPECT_EQ(cells[2].text, "○");
  EXPECT_EQ(cells[3].text, "1305 北陸 (逆方向)");
  EXPECT_EQ(cells[6].text, "82 回 (83.7%)");
  const std::vector<ScanCell> thinCells = ScanRowCells(scan.rows[1]);
  EXPECT_EQ(thinCells[2].text, "売買が少ない");
  EXPECT_EQ(thinCells[3].text, "1302 昭和 (同方向)");
  EXPECT_EQ(thinCells[kScanExcessColumn].text, "-12");
  EXPECT_EQ(ScanRowCells(scan.rows[2])[kScanQColumn].text, "0.0001未満");
  EXPECT_EQ(ScanRowCells(scan.rows[2])[3].text, "");
  // Untested stocks sort after every q-value.
  EXPECT_EQ(ScanRowCells(scan.rows[3])[kScanQColumn].text, "");
  EXPECT_GT(ScanRowCells(scan.rows[3])[kScanQColumn].sortKey, 1.0);

  EXPECT_EQ(
      ScanSummaryText(scan),
      "2026/12/11 時点   4 銘柄 (全 4 銘柄中、200日分の株価がそろう銘柄)   先行する銘柄あり ○ 1 "
      "銘柄 (偶然でも 0.04 銘柄ほど、誤りは見込みで 5% 以内)   売買が少ない 1 銘柄   "
      "偶然の水準: 19 回の回転を全銘柄で共有 (95%)");
  scan.expectedByChance = 0.86;
  EXPECT_NE(ScanSummaryText(scan).find("偶然でも 0.9 銘柄ほど"), std::string::npos);
}

}  // namespace
}  // namespace torivane
