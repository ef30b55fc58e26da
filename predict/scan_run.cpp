#include "predict/scan_run.h"

#include <stdexcept>

#include "base/record.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "store/series.h"

namespace torivane {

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
  std::vector<const int32_t*> prices(total);
  std::vector<bool> full(total);
  for (int i = 0; i < total; ++i) {
    classes[i] = series[i].cls.data();
    prices[i] = series[i].price.data();
    full[i] = HasFullHistory(series[i].price.data());
  }

  // The lead test first: it takes a few seconds without texts of its own, before the
  // per-stock progress of the forecasters' scan.
  const std::optional<LeadScan> leads = ScanLeads(prices, full, ScanSeed(days[0]), control);
  if (!leads || control.Cancelled()) return {ScanStatus::kCancelled, std::nullopt};

  const std::optional<std::vector<ScanRow>> rows =
      ScanMarket(classes, full, ScanSeed(days[0]), control, rotations);
  if (!rows || control.Cancelled()) return {ScanStatus::kCancelled, std::nullopt};

  ScanFile scan = MakeScanFile(*rows, *leads, stocks, days[0], rotations);
  try {
    SaveScanFile(baseDir, scan);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("市場スキャンの結果を保存できません: ") + e.what());
  }
  return {ScanStatus::kDone, std::move(scan)};
}

}  // namespace torivane
