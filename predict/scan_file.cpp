#include "predict/scan_file.h"

#include <stdexcept>
#include <system_error>

#include "base/record.h"
#include "predict/chance_file.h"
#include "predict/chance_run.h"
#include "predict/result_file.h"
#include "store/series.h"

namespace torivane {

namespace {

constexpr int kFieldsPerWindow = 6;

ScanWindow MakeWindow(int best, int hits, int chance, int forecast, int groupHits,
                      const StockList& stocks) {
  ScanWindow w;
  if (best >= 0 && best < static_cast<int>(stocks.size())) {
    w.bestCode = stocks[best].code;
    w.bestName = stocks[best].name;
  }
  w.hits = hits;
  w.chance = chance;
  w.groupForecast = forecast;
  w.groupHits = groupHits;
  return w;
}

std::string WindowFields(const ScanWindow& w) {
  return w.bestCode + ";;" + w.bestName + ";;" + std::to_string(w.hits) + ";;" +
         std::to_string(w.chance) + ";;" + std::to_string(w.groupForecast) + ";;" +
         std::to_string(w.groupHits);
}

std::optional<ScanWindow> ReadWindow(const std::string& line, int first) {
  ScanWindow w;
  w.bestCode = GetField(line, first);
  w.bestName = GetField(line, first + 1);
  const auto hits = ReadCount(GetField(line, first + 2));
  const auto chance = ReadCount(GetField(line, first + 3));
  const auto forecast = ReadCount(GetField(line, first + 4));
  const auto groupHits = ReadCount(GetField(line, first + 5));
  if (!hits || !chance || !forecast || !groupHits) return std::nullopt;
  w.hits = *hits;
  w.chance = *chance;
  w.groupForecast = *forecast;
  w.groupHits = *groupHits;
  return w;
}

}  // namespace

std::filesystem::path ScanFilePath(const std::filesystem::path& baseDir) {
  return baseDir / "cscan.dat";
}

ScanFile MakeScanFile(const std::vector<ScanRow>& rows, const StockList& stocks,
                      const std::string& newestDay, int rotations) {
  ScanFile scan;
  scan.newestDay = newestDay;
  scan.rotations = rotations;
  scan.stockCount = static_cast<int>(stocks.size());
  for (const ScanRow& r : rows) {
    ScanFileRow row;
    row.code = stocks.at(r.stock).code;
    row.name = stocks.at(r.stock).name;
    row.w20 = MakeWindow(r.best20, r.hits20, r.chance20, r.groupForecast20, r.groupHits20, stocks);
    row.w100 =
        MakeWindow(r.best100, r.hits100, r.chance100, r.groupForecast100, r.groupHits100, stocks);
    scan.rows.push_back(std::move(row));
  }
  return scan;
}

Lines ScanFileLines(const ScanFile& scan) {
  Lines lines;
  lines.reserve(scan.rows.size() + 2);
  lines.push_back(scan.newestDay);
  lines.push_back(std::to_string(scan.rotations) + ";;" + std::to_string(scan.stockCount));
  for (const ScanFileRow& r : scan.rows)
    lines.push_back(r.code + ";;" + r.name + ";;" + WindowFields(r.w20) + ";;" +
                    WindowFields(r.w100));
  return lines;
}

std::optional<ScanFile> ReadScanLines(const Lines& lines) {
  if (lines.size() < 2) return std::nullopt;
  ScanFile scan;
  scan.newestDay = lines[0];
  const auto rotations = ReadCount(GetField(lines[1], 0));
  const auto stockCount = ReadCount(GetField(lines[1], 1));
  if (!rotations || !stockCount) return std::nullopt;
  scan.rotations = *rotations;
  scan.stockCount = *stockCount;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    ScanFileRow row;
    row.code = GetField(line, 0);
    row.name = GetField(line, 1);
    const auto w20 = ReadWindow(line, 2);
    const auto w100 = ReadWindow(line, 2 + kFieldsPerWindow);
    if (row.code.empty() || !w20 || !w100) return std::nullopt;
    row.w20 = *w20;
    row.w100 = *w100;
    scan.rows.push_back(std::move(row));
  }
  return scan;
}

void SaveScanFile(const std::filesystem::path& baseDir, const ScanFile& scan) {
  SaveLinesAtomic(ScanFilePath(baseDir), ScanFileLines(scan));
}

std::optional<ScanFile> ReadScanFile(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = ScanFilePath(baseDir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::optional<ScanFile> scan = ReadScanLines(LoadLines(path));
  if (!scan)
    throw std::runtime_error("市場スキャンの結果ファイルが壊れています (" + path.string() + ")");
  return scan;
}

uint64_t ScanSeed(const std::string& newestDay) { return Fnv1a64("scan\n" + newestDay); }

ScanOutcome RunMarketScan(const std::filesystem::path& baseDir, const StockList& stocks,
                          const Lines& days, const RunControl& control, int rotations) {
  if (days.empty()) {
    throw std::runtime_error(
        "取引日のデータがありません (ldate.dat が空です)。先にデータを更新してください");
  }
  const int total = static_cast<int>(stocks.size());
  if (total < kRankingRows + 1) {
    throw std::runtime_error("市場スキャンには " + std::to_string(kRankingRows + 1) +
                             " 銘柄以上のデータが必要です (現在 " + std::to_string(total) +
                             " 銘柄)");
  }
  const std::vector<DaySeries> series = LoadAllSeries(baseDir, total);
  std::vector<const uint8_t*> classes(total);
  std::vector<bool> full(total);
  for (int i = 0; i < total; ++i) {
    classes[i] = series[i].cls.data();
    full[i] = HasFullHistory(series[i].price.data());
  }

  const std::optional<std::vector<ScanRow>> rows =
      ScanMarket(classes, full, ScanSeed(days[0]), control, rotations);
  if (!rows || control.Cancelled()) return {ScanStatus::kCancelled, std::nullopt};

  ScanFile scan = MakeScanFile(*rows, stocks, days[0], rotations);
  try {
    SaveScanFile(baseDir, scan);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("市場スキャンの結果を保存できません: ") + e.what());
  }
  return {ScanStatus::kDone, std::move(scan)};
}

}  // namespace torivane
