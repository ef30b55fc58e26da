/*
 * Turns a saved market scan into the texts that the scan tab, the command-line table and the CSV
 * export show. ScanRowCells builds one sortable cell per title of ScanColumnTitles for the tab.
 * ScanTableLines and ScanCsvLines write two lines per stock, one per window, over the first `top`
 * rows. The tab and the table share the mark, q-value, leader and hit texts, while the CSV writes
 * the raw fields.
 */
#include "view/scan_texts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/record.h"
#include "predict/predictor.h"
#include "view/chance_texts.h"
#include "view/number_format.h"
#include "view/result_csv.h"
#include "view/text_table.h"

namespace torivane {

namespace {

// Empty when the window has no best code, so a missing pick leaves a blank cell rather than a lone
// space before the name.
std::string BestText(const ScanWindow& w) {
  return w.bestCode.empty() ? "" : w.bestCode + " " + w.bestName;
}

// The leader as the table shows it, with the direction of the lead when known: for marked
// and flagged stocks only.
std::string LeaderText(const ScanFileRow& row) {
  // A row that is neither marked nor thin gets no leader even when the scan file holds one; a thin
  // row keeps its leader, as the CSV's leader_code does.
  if ((!row.marked && !row.thin) || row.leaderCode.empty()) return "";
  std::string text = row.leaderCode + " " + row.leaderName;
  if (row.leadSign > 0) text += " (同方向)";
  if (row.leadSign < 0) text += " (逆方向)";
  return text;
}

std::string ExpectedText(double expected) {
  char text[32];
  // Below 0.095, one decimal would print 0.04 as "0.0", so two decimals are used there; from 0.095
  // on, one decimal already rounds to at least "0.1".
  std::snprintf(text, sizeof text, expected < 0.095 ? "%.2f" : "%.1f", expected);
  return text;
}

size_t RowLimit(const ScanFile& scan, int top) {
  // A negative top means every row; a top of 0 gives none, so the CSV and the table keep only
  // their header.
  return top < 0 ? scan.rows.size() : std::min(scan.rows.size(), static_cast<size_t>(top));
}

}  // namespace

std::vector<std::string> ScanColumnTitles() {
  return {"コード",         "銘柄",       "有意",       "先行銘柄",   "q値",
          "100日 最良予想", "100日 的中", "100日 偶然", "100日 超過", "100日 予想",
          "20日 最良予想",  "20日 的中",  "20日 偶然",  "20日 予想"};
}

std::string ScanMarkText(const ScanFileRow& row) {
  if (row.marked) return kAboveChanceMark;
  return row.thin ? "売買が少ない" : "";
}

std::string ScanQText(const ScanFileRow& row) {
  if (!row.q) return "";
  if (*row.q < 0.0001) return "0.0001未満";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *row.q);
  return text;
}

std::string ScanHitsText(int hits) {
  return std::to_string(hits) + " 回 (" + FormatRate(hits * 100.0 / kBackTestDays) + "%)";
}

std::vector<ScanCell> ScanRowCells(const ScanFileRow& row) {
  std::vector<ScanCell> cells;
  // Each push follows ScanColumnTitles in order, and the cell index must stay equal to its title
  // index, since kScanQColumn (4) and kScanExcessColumn (8) address cells by position.
  cells.push_back({row.code, ParseNumber(row.code), true});
  cells.push_back({row.name, 0, false});
  // The sort key ranks marked rows (2) above thin ones (1) above unmarked ones (0); a row that is
  // both marked and thin ranks as marked, matching ScanMarkText.
  cells.push_back({ScanMarkText(row), row.marked ? 2.0 : row.thin ? 1.0 : 0.0, true});
  cells.push_back({LeaderText(row), 0, false});
  // An untested stock gets the key 2.0, so in a rising sort it follows every tested stock whose q
  // is below 2.
  cells.push_back({ScanQText(row), row.q ? *row.q : 2.0, true});
  for (const ScanWindow* w : {&row.w100, &row.w20}) {
    cells.push_back({BestText(*w), 0, false});
    cells.push_back({ScanHitsText(w->hits), static_cast<double>(w->hits), true});
    cells.push_back({std::to_string(w->chance) + " 回", static_cast<double>(w->chance), true});
    // Only the 100-day window gets the excess cell, which keeps the 100-day block at five cells
    // and the 20-day block at four, fourteen in all.
    if (w == &row.w100) {
      const int excess = w->hits - w->chance;
      // For example, 60 hits against a chance level of 57 shows "+3", 55 against 57 shows "-2"
      // with to_string's own sign, and equal counts show "0".
      std::string text = excess > 0 ? "+" : "";
      text += std::to_string(excess);
      cells.push_back({std::move(text), static_cast<double>(excess), true});
    }
    cells.push_back(
        {std::to_string(w->groupForecast), static_cast<double>(w->groupForecast), true});
  }
  return cells;
}

std::string ScanSummaryText(const ScanFile& scan) {
  int marked = 0, thin = 0;
  for (const ScanFileRow& r : scan.rows) {
    // A row with both flags counts in both totals.
    marked += r.marked;
    thin += r.thin;
  }
  std::string text = scan.newestDay + " 時点   " + std::to_string(scan.rows.size()) + " 銘柄 (全 " +
                     std::to_string(scan.stockCount) +
                     " 銘柄中、200日分の株価がそろう銘柄)   先行する銘柄あり ○ " +
                     std::to_string(marked) + " 銘柄 (偶然でも " +
                     ExpectedText(scan.expectedByChance) + " 銘柄ほど、誤りは見込みで 5% 以内)";
  if (thin > 0) text += "   売買が少ない " + std::to_string(thin) + " 銘柄";
  return text + "   偶然の水準: " + std::to_string(scan.rotations) +
         " 回の回転を全銘柄で共有 (95%)";
}

std::string ScanStaleText(const ScanFile& scan, uint64_t storeGeneration) {
  // A zero on either side means the generation is unknown, so no note is given; equal generations
  // mean the scan was made on the current store.
  if (scan.generation == 0 || storeGeneration == 0 || scan.generation == storeGeneration) return {};
  return "保存データはこのスキャンの後に更新されています。スキャン実行で新しいデータを調べてくださ"
         "い";
}

std::vector<std::string> ScanCsvLines(const ScanFile& scan, int top) {
  std::vector<std::string> lines{
      "code,name,window,best_code,best_name,best_hits,chance_hits,above_chance,group_forecast,"
      "leader_code,q_value,thin_trading,lead_sign"};
  const size_t n = RowLimit(scan, top);
  for (size_t i = 0; i < n; ++i) {
    const ScanFileRow& r = scan.rows[i];
    // A leader field is written for every marked or thin row, even an empty one. The sign needs an
    // actual leader code and a known, nonzero direction.
    const bool named = (r.marked || r.thin) && !r.leaderCode.empty();
    const std::string leader = r.marked || r.thin ? CsvField(r.leaderCode) : "";
    const std::string sign = named && r.leadSign != 0 ? std::to_string(r.leadSign) : "";
    // For each stock the 20-day line comes before the 100-day line, the reverse of the tab's
    // column order.
    for (const auto& [window, w] : {std::pair{"20", &r.w20}, std::pair{"100", &r.w100}}) {
      lines.push_back(CsvField(r.code) + "," + CsvField(r.name) + "," + window + "," +
                      CsvField(w->bestCode) + "," + CsvField(w->bestName) + "," +
                      std::to_string(w->hits) + "," + std::to_string(w->chance) + "," +
                      (r.marked ? "1" : "0") + "," + std::to_string(w->groupForecast) + "," +
                      leader + "," + (r.q ? QValueText(*r.q) : "") + "," + (r.thin ? "1" : "0") +
                      "," + sign);
    }
  }
  return lines;
}

std::vector<std::string> ScanTableLines(const ScanFile& scan, int top) {
  std::vector<std::vector<std::string>> rows{{"コード", "銘柄", "期間", "最良予想銘柄", "的中",
                                              "偶然の水準", "有意", "予想", "先行銘柄", "q値"}};
  const size_t n = RowLimit(scan, top);
  for (size_t i = 0; i < n; ++i) {
    const ScanFileRow& r = scan.rows[i];
    // Empty texts become "-" so that blank cells still show in the aligned table.
    const std::string mark = ScanMarkText(r).empty() ? "-" : ScanMarkText(r);
    const std::string leader = LeaderText(r).empty() ? "-" : LeaderText(r);
    const std::string q = ScanQText(r).empty() ? "-" : ScanQText(r);
    for (const auto& [window, w] : {std::pair{"20日", &r.w20}, std::pair{"100日", &r.w100}}) {
      rows.push_back({r.code, r.name, window, BestText(*w), ScanHitsText(w->hits),
                      std::to_string(w->chance) + " 回", mark, std::to_string(w->groupForecast),
                      leader, q});
    }
  }
  std::vector<std::string> lines{ScanSummaryText(scan)};
  // AlignedColumns gets no right-alignment list, so every column is left-aligned; the summary line
  // stays outside the alignment.
  for (std::string& line : AlignedColumns(rows)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace torivane
