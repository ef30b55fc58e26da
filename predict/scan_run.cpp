#include "predict/scan_run.h"

#include <stdexcept>

#include "base/file_io.h"
#include "base/record.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "predict/run_store.h"
#include "store/series.h"

namespace torivane {

uint64_t ScanSeed(const std::string& newestDay) { return Fnv1a64("scan\n" + newestDay); }

ScanOutcome RunMarketScan(const std::filesystem::path& baseDir, const StockList& stocks,
                          const Lines& days, const RunControl& control, int rotations) {
  CheckStoreScorable(stocks, days, "市場スキャン");
  const int total = static_cast<int>(stocks.size());
  const StoreSeries store = LoadStoreSeries(baseDir, stocks, days);
  std::vector<const int32_t*> prices(total);
  std::vector<bool> full(total);
  int scanned = 0;
  for (int i = 0; i < total; ++i) {
    prices[i] = store.series[i].price.data();
    full[i] = HasFullHistory(store.series[i].price.data());
    scanned += full[i];
  }
  if (rotations <= 0) rotations = ScanRotations(scanned);

  // The lead test first: it takes a few seconds without texts of its own, before the
  // per-stock progress of the forecasters' scan.
  const std::optional<LeadScan> leads = ScanLeads(prices, full, ScanSeed(days[0]), control);
  if (!leads || control.Cancelled()) return {ScanStatus::kCancelled, std::nullopt};

  const std::optional<std::vector<ScanRow>> rows =
      ScanMarket(store.classes, full, ScanSeed(days[0]), control, rotations);
  if (!rows || control.Cancelled()) return {ScanStatus::kCancelled, std::nullopt};

  ScanFile scan = MakeScanFile(*rows, *leads, stocks, days[0], rotations);
  scan.generation = store.generation;
  // Temporaries of scan files whose writers were killed before renaming them into place.
  RemoveStaleTemporaries(ScanFilePath(baseDir));
  try {
    SaveScanFile(baseDir, scan);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("市場スキャンの結果を保存できません: ") + e.what());
  }
  return {ScanStatus::kDone, std::move(scan)};
}

}  // namespace torivane
