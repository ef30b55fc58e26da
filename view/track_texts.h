// The walk-forward record as the result tab and the command-line tool show it: one line
// under each list, a tool tip saying what the figures mean, and the record as CSV.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "predict/track_file.h"
#include "view/result_csv.h"

namespace torivane {

// Hits of one list's record: how many of its days the first row's and the group's forecast
// had the direction of the picked stock's move, and how many of them a forecast of "rise" on
// every day would have hit (the days of class 3 or 4: a day without change is a rise).
struct TrackHits {
  int days = 0;
  int top = 0;
  int group = 0;
  int rises = 0;
};
TrackHits CountTrackHits(const std::vector<TrackRow>& rows);

// "実績 (直近40日、事前予想): 最上位 21/40 (52.5%) ・ グループ予想 20/40 (50.0%) ・
// 毎日「上げ」なら 23/40", the last the yardstick of the same days. With fewer
// days than kTrackDays, the count of days the store allowed, and why:
// "実績 (直近12日、事前予想): … (保存データが13日分のため12日分)"; without any day,
// "実績 (事前予想): 保存データが1日分のため検証できる日がありません".
std::string TrackLineText(const std::vector<TrackRow>& rows, int storeDays);
// The same without the yardstick, for the window, which shows the yardstick on a line of its
// own under it.
std::string TrackRecordText(const std::vector<TrackRow>& rows, int storeDays);
// "毎日「上げ」なら 23/40": how often forecasting a rise on every day hit on the record's
// days; empty without any day.
std::string TrackYardstickText(const std::vector<TrackRow>& rows);
// The window's line under the record: TrackYardstickText and how it counts,
// "比べる目安: 毎日「上げ」なら 23/40 (値動きのない日も「上げ」)"; empty without any day.
std::string YardstickLineText(const std::vector<TrackRow>& rows);

// What the shown hit rates (in-sample) and the record (walk-forward) mean, in plain words.
std::string TrackToolTipText();

struct TrackTexts {
  std::string line20, line100;            // TrackLineText of each list
  std::string record20, record100;        // TrackRecordText of each list
  std::string yardstick20, yardstick100;  // YardstickLineText of each list
  std::string toolTip;                    // TrackToolTipText
};
TrackTexts TrackTextsFor(const TrackFile& track);

// The two lines the command-line tool prints after the lists:
// "最近20日分 " + line20 and "最近100日分 " + line100.
std::vector<std::string> TrackCliLines(const TrackFile& track);

// The record as CSV: window,date,top_code,top_forecast,group_forecast,actual_class; one
// record per day per list (the 20-day list first), newest day first, the date as
// yyyy-mm-dd.
CsvTable TrackCsvTable(const TrackFile& track);
// CsvText(TrackCsvTable(track)).
std::string TrackCsv(const TrackFile& track);

// A day of the day list ("yyyy/mm/dd") as yyyy-mm-dd; other texts as they stand.
std::string IsoDayText(const std::string& day);

}  // namespace torivane
