/*
 * Builds the walk-forward record's texts for the result tab, the command-line tool and CSV from a
 * TrackFile's two row lists. CountTrackHits tallies one list per call. RecordLine and
 * TrackYardstickText each recount from the rows they are given. TrackTextsFor fills every field
 * separately for the 20-day and the 100-day list.
 */
#include "view/track_texts.h"

#include "predict/predictor.h"
#include "predict/track_record.h"
#include "view/number_format.h"

namespace torivane {

namespace {

std::string Share(int hits, int days) {
  // Zero days gives 0% instead of dividing by zero; 21 hits in 40 days reads "21/40" followed by
  // FormatRate's text for 52.5.
  const double percent = days > 0 ? 100.0 * hits / days : 0.0;
  return std::to_string(hits) + "/" + std::to_string(days) + " (" + FormatRate(percent) + "%)";
}

}  // namespace

TrackHits CountTrackHits(const std::vector<TrackRow>& rows) {
  TrackHits h;
  for (const TrackRow& r : rows) {
    ++h.days;
    h.top += ForecastHit(r.topForecast, r.actualClass);
    h.group += ForecastHit(r.groupForecast, r.actualClass);
    // The yardstick scores a forecast of class 3 on every day against that day's actual class.
    h.rises += ForecastHit(3, r.actualClass);
  }
  return h;
}

namespace {

// The record's line with the yardstick or without it; the note on a short store last.
std::string RecordLine(const std::vector<TrackRow>& rows, int storeDays, bool withYardstick) {
  const TrackHits h = CountTrackHits(rows);
  // With no rows the record cannot be scored, so the line gives the store's day count instead of
  // showing 0/0.
  if (h.days == 0) {
    return "実績 (事前予想): 保存データが" + std::to_string(storeDays) +
           "日分のため検証できる日がありません";
  }
  std::string text = "実績 (直近" + std::to_string(h.days) + "日、事前予想): 最上位 " +
                     Share(h.top, h.days) + " ・ グループ予想 " + Share(h.group, h.days);
  if (withYardstick) text += " ・ " + TrackYardstickText(rows);
  // A record shorter than kTrackDays names the store's day count as the reason, for example 12
  // rows from a 13-day store.
  if (h.days < kTrackDays) {
    text += " (保存データが" + std::to_string(storeDays) + "日分のため" + std::to_string(h.days) +
            "日分)";
  }
  return text;
}

}  // namespace

std::string TrackYardstickText(const std::vector<TrackRow>& rows) {
  const TrackHits h = CountTrackHits(rows);
  // The empty text lets YardstickLineText, and the line built from it, drop out.
  if (h.days == 0) return {};
  return "毎日「上げ」なら " + std::to_string(h.rises) + "/" + std::to_string(h.days);
}

std::string TrackLineText(const std::vector<TrackRow>& rows, int storeDays) {
  return RecordLine(rows, storeDays, true);
}

std::string TrackRecordText(const std::vector<TrackRow>& rows, int storeDays) {
  return RecordLine(rows, storeDays, false);
}

std::string YardstickLineText(const std::vector<TrackRow>& rows) {
  const std::string yardstick = TrackYardstickText(rows);
  if (yardstick.empty()) return {};
  return "比べる目安: " + yardstick + " (値動きのない日も「上げ」)";
}

std::string TrackToolTipText() {
  return "上の的中率は、直近98日の成績で並べた上位の銘柄を、その同じ98日で採点したものです"
         "(事後の成績)。たまたま当たった銘柄ほど上に来るため、実際より高く見えます。\n"
         "実績は、直近" +
         std::to_string(kTrackDays) +
         "日の各日について、その前日までのデータだけで予想計算をした場合の最上位銘柄と"
         "グループの予想を、その日の実際の値動き (上げ・下げ) と比べたものです (事前予想)。"
         "今後の予想に期待できる的中率に近いのはこちらです。\n"
         "「毎日「上げ」なら」は、同じ日々に毎日「上げ」と予想した場合の的中数です。値動きの"
         "ない日は「上げ」と数えるため、売買の少ない銘柄ほど多くなります。実績がこれや 50% と"
         "同じ程度なら、偶然と変わりません。\n"
         "40日の実績は偶然でもおよそ ±15 ポイントぶれます (95% の範囲)。本当の的中率が 50% でも、"
         "実績は 100 回に 95 回ほど 35% から 65% の間のどこかに出ます。";
}

TrackTexts TrackTextsFor(const TrackFile& track) {
  TrackTexts t;
  t.line20 = TrackLineText(track.rows20, track.storeDays);
  t.line100 = TrackLineText(track.rows100, track.storeDays);
  t.record20 = TrackRecordText(track.rows20, track.storeDays);
  t.record100 = TrackRecordText(track.rows100, track.storeDays);
  t.yardstick20 = YardstickLineText(track.rows20);
  t.yardstick100 = YardstickLineText(track.rows100);
  t.toolTip = TrackToolTipText();
  return t;
}

std::vector<std::string> TrackCliLines(const TrackFile& track) {
  return {"最近20日分 " + TrackLineText(track.rows20, track.storeDays),
          "最近100日分 " + TrackLineText(track.rows100, track.storeDays)};
}

std::string IsoDayText(const std::string& day) {
  // Only a ten-character text with slashes at positions 4 and 7 is rewritten; anything else,
  // including an empty day, is returned unchanged.
  if (day.size() != 10 || day[4] != '/' || day[7] != '/') return day;
  std::string iso = day;
  iso[4] = '-';
  iso[7] = '-';
  return iso;
}

CsvTable TrackCsvTable(const TrackFile& track) {
  CsvTable table;
  table.header = {"window", "date", "top_code", "top_forecast", "group_forecast", "actual_class"};
  // All of the 20-day list's records come before the 100-day list's, each in the order its rows
  // are stored.
  for (const auto& [window, rows] :
       {std::pair{"20", &track.rows20}, std::pair{"100", &track.rows100}}) {
    for (const TrackRow& r : *rows) {
      table.records.push_back({window, IsoDayText(r.day), r.top.code, std::to_string(r.topForecast),
                               std::to_string(r.groupForecast), std::to_string(r.actualClass)});
    }
  }
  return table;
}

std::string TrackCsv(const TrackFile& track) { return CsvText(TrackCsvTable(track)); }

}  // namespace torivane
