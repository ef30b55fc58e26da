#include "view/scan_texts.h"

#include <algorithm>

#include "base/record.h"
#include "view/chance_texts.h"
#include "view/number_format.h"
#include "view/text_table.h"

namespace torivane {

namespace {

constexpr double kBackTest = 98.0;

std::string BestText(const ScanWindow& w) {
  return w.bestCode.empty() ? "" : w.bestCode + " " + w.bestName;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

size_t RowLimit(const ScanFile& scan, int top) {
  return top < 0 ? scan.rows.size() : std::min(scan.rows.size(), static_cast<size_t>(top));
}

}  // namespace

std::vector<std::string> ScanColumnTitles() {
  return {"コード",     "銘柄",       "100日 最良予想", "100日 的中",    "100日 偶然",
          "100日 超過", "100日 有意", "100日 予想",     "20日 最良予想", "20日 的中",
          "20日 偶然",  "20日 有意",  "20日 予想"};
}

std::string ScanHitsText(int hits) {
  return std::to_string(hits) + " 回 (" + FormatRate(hits * 100.0 / kBackTest) + "%)";
}

std::vector<ScanCell> ScanRowCells(const ScanFileRow& row) {
  std::vector<ScanCell> cells;
  cells.push_back({row.code, ParseNumber(row.code), true});
  cells.push_back({row.name, 0, false});
  for (const ScanWindow* w : {&row.w100, &row.w20}) {
    cells.push_back({BestText(*w), 0, false});
    cells.push_back({ScanHitsText(w->hits), static_cast<double>(w->hits), true});
    cells.push_back({std::to_string(w->chance) + " 回", static_cast<double>(w->chance), true});
    if (w == &row.w100) {
      const int excess = w->hits - w->chance;
      cells.push_back(
          {(excess > 0 ? "+" : "") + std::to_string(excess), static_cast<double>(excess), true});
    }
    cells.push_back({w->Above() ? kAboveChanceMark : "", w->Above() ? 1.0 : 0.0, true});
    cells.push_back(
        {std::to_string(w->groupForecast), static_cast<double>(w->groupForecast), true});
  }
  return cells;
}

std::string ScanSummaryText(const ScanFile& scan) {
  return scan.newestDay + " 時点   " + std::to_string(scan.rows.size()) + " 銘柄 (全 " +
         std::to_string(scan.stockCount) +
         " 銘柄中、200日分の株価がそろう銘柄)   偶然の水準: " + std::to_string(scan.rotations) +
         " 回の回転 (95%)";
}

std::string ScanStaleText(const ScanFile& scan, uint64_t storeGeneration) {
  if (scan.generation == 0 || storeGeneration == 0 || scan.generation == storeGeneration) return {};
  return "保存データはこのスキャンの後に更新されています。スキャン実行で新しいデータを調べてくださ"
         "い";
}

std::vector<std::string> ScanCsvLines(const ScanFile& scan, int top) {
  std::vector<std::string> lines{
      "code,name,window,best_code,best_name,best_hits,chance_hits,above_chance,group_forecast"};
  const size_t n = RowLimit(scan, top);
  for (size_t i = 0; i < n; ++i) {
    const ScanFileRow& r = scan.rows[i];
    for (const auto& [window, w] : {std::pair{"20", &r.w20}, std::pair{"100", &r.w100}}) {
      lines.push_back(CsvField(r.code) + "," + CsvField(r.name) + "," + window + "," +
                      CsvField(w->bestCode) + "," + CsvField(w->bestName) + "," +
                      std::to_string(w->hits) + "," + std::to_string(w->chance) + "," +
                      (w->Above() ? "1" : "0") + "," + std::to_string(w->groupForecast));
    }
  }
  return lines;
}

std::vector<std::string> ScanTableLines(const ScanFile& scan, int top) {
  std::vector<std::vector<std::string>> rows{
      {"コード", "銘柄", "期間", "最良予想銘柄", "的中", "偶然の水準", "有意", "予想"}};
  const size_t n = RowLimit(scan, top);
  for (size_t i = 0; i < n; ++i) {
    const ScanFileRow& r = scan.rows[i];
    for (const auto& [window, w] : {std::pair{"20日", &r.w20}, std::pair{"100日", &r.w100}}) {
      rows.push_back({r.code, r.name, window, BestText(*w), ScanHitsText(w->hits),
                      std::to_string(w->chance) + " 回", w->Above() ? kAboveChanceMark : "-",
                      std::to_string(w->groupForecast)});
    }
  }
  std::vector<std::string> lines{ScanSummaryText(scan)};
  for (std::string& line : AlignedColumns(rows)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace torivane
