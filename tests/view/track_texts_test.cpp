// The record's lines, tool tip and CSV.
#include "view/track_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torivane {
namespace {

// `days` rows; the first `topHits` have a first-row forecast with the actual direction and
// the first `groupHits` a group forecast with it. Actual classes cycle through 1..4, so
// both directions and both classes of each come up.
std::vector<TrackRow> Rows(int days, int topHits, int groupHits) {
  std::vector<TrackRow> rows;
  for (int d = 0; d < days; ++d) {
    const int actual = 1 + d % 4;
    const bool fall = actual <= 2;
    const uint8_t right = fall ? (d % 2 ? 2 : 1) : (d % 2 ? 4 : 3);
    const uint8_t wrong = fall ? 3 : 2;
    rows.push_back({"2026/12/" + std::to_string(10 + d % 10),
                    d < topHits ? right : wrong,
                    d < groupHits ? right : wrong,
                    static_cast<uint8_t>(actual),
                    {"1302", "x"}});
  }
  return rows;
}

TEST(TrackTextsTest, LineCountsHitsByDirection) {
  struct Case {
    std::vector<TrackRow> rows;
    int storeDays;
    std::string line;
  };
  std::vector<TrackRow> zeroDay = Rows(2, 2, 2);
  zeroDay[1].actualClass = 0;  // a class without direction is never a hit
  // A stock that never changes: every day class 3, which "rise" every day hits.
  std::vector<TrackRow> allRise = Rows(40, 40, 40);
  for (TrackRow& r : allRise) r.actualClass = 3, r.topForecast = r.groupForecast = 4;
  const Case cases[] = {
      {Rows(40, 21, 20), 250,
       "実績 (直近40日、事前予想): 最上位 21/40 (52.5%) ・ グループ予想 20/40 (50.0%) ・ "
       "毎日「上げ」なら 20/40"},
      {Rows(40, 40, 0), 365,
       "実績 (直近40日、事前予想): 最上位 40/40 (100.0%) ・ グループ予想 0/40 (0.0%) ・ "
       "毎日「上げ」なら 20/40"},
      {allRise, 250,
       "実績 (直近40日、事前予想): 最上位 40/40 (100.0%) ・ グループ予想 40/40 (100.0%) ・ "
       "毎日「上げ」なら 40/40"},
      {Rows(12, 7, 5), 13,
       "実績 (直近12日、事前予想): 最上位 7/12 (58.3%) ・ グループ予想 5/12 (41.7%) ・ "
       "毎日「上げ」なら 6/12 (保存データが13日分のため12日分)"},
      {zeroDay, 3,
       "実績 (直近2日、事前予想): 最上位 1/2 (50.0%) ・ グループ予想 1/2 (50.0%) ・ "
       "毎日「上げ」なら 0/2 (保存データが3日分のため2日分)"},
      {{}, 1, "実績 (事前予想): 保存データが1日分のため検証できる日がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TrackLineText(c.rows, c.storeDays), c.line);
  }
  // The window shows the yardstick on a line of its own under the record.
  EXPECT_EQ(TrackRecordText(Rows(12, 7, 5), 13),
            "実績 (直近12日、事前予想): 最上位 7/12 (58.3%) ・ グループ予想 5/12 (41.7%) "
            "(保存データが13日分のため12日分)");
  EXPECT_EQ(YardstickLineText(allRise),
            "比べる目安: 毎日「上げ」なら 40/40 (値動きのない日も「上げ」)");
  EXPECT_EQ(TrackRecordText({}, 1), TrackLineText({}, 1));
  EXPECT_EQ(YardstickLineText({}), "");
  EXPECT_NE(TrackToolTipText().find("事前予想"), std::string::npos);
  EXPECT_NE(TrackToolTipText().find("事後の成績"), std::string::npos);
  // The tool tip gives the spread of a 40-day record and says how a still day counts.
  EXPECT_NE(TrackToolTipText().find("±15 ポイント"), std::string::npos);
  EXPECT_NE(TrackToolTipText().find("値動きのない日は「上げ」と数える"), std::string::npos);
}

TEST(TrackTextsTest, CsvHasOneRowPerDayAndListNewestFirst) {
  TrackFile t;
  t.storeDays = 300;
  t.rows20 = {{"2026/12/11", 3, 1, 2, {"1302", "東洋"}}, {"2026/12/10", 4, 2, 0, {"1303", "a,b"}}};
  t.rows100 = {{"2026/12/11", 1, 1, 2, {"1304", "x"}}, {"2026/12/10", 2, 4, 0, {"1305", "y"}}};
  EXPECT_EQ(TrackCsv(t),
            "window,date,top_code,top_forecast,group_forecast,actual_class\r\n"
            "20,2026-12-11,1302,3,1,2\r\n"
            "20,2026-12-10,1303,4,2,0\r\n"
            "100,2026-12-11,1304,1,1,2\r\n"
            "100,2026-12-10,1305,2,4,0\r\n");
  EXPECT_EQ(TrackCliLines(t)[0],
            "最近20日分 実績 (直近2日、事前予想): 最上位 0/2 (0.0%) ・ グループ予想 1/2 (50.0%) ・ "
            "毎日「上げ」なら 0/2 (保存データが300日分のため2日分)");
  EXPECT_EQ(IsoDayText("2026/01/05"), "2026-01-05");
  EXPECT_EQ(IsoDayText("2026.1.5"), "2026.1.5");
}

}  // namespace
}  // namespace torivane
