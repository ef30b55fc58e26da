/*
 * Guards and loads the store for the scoring runs. CheckStoreScorable refuses an empty day list or
 * fewer than kRankingRows + 1 stocks. LoadStoreSeries recovers the store, loads every series and
 * keeps a pointer to each one's classes.
 */
#include "predict/run_store.h"

#include <stdexcept>

#include "predict/result_file.h"
#include "store/store_files.h"

namespace torivane {

void CheckStoreScorable(const StockList& stocks, const Lines& days, const std::string& runName) {
  if (days.empty()) {
    throw std::runtime_error(
        "取引日のデータがありません (ldate.dat が空です)。先にデータを更新してください");
  }
  const int total = static_cast<int>(stocks.size());
  // A ranking of 20 plus the picked stock needs 21 stocks, so a store of 20 throws.
  if (total < kRankingRows + 1) {
    throw std::runtime_error(runName + "には " + std::to_string(kRankingRows + 1) +
                             " 銘柄以上のデータが必要です (現在 " + std::to_string(total) +
                             " 銘柄)");
  }
}

StoreSeries LoadStoreSeries(const std::filesystem::path& baseDir, int stockCount) {
  RecoverStore(baseDir);
  StoreSeries store;
  store.series = LoadAllSeries(baseDir, stockCount);
  store.classes.reserve(store.series.size());
  // Each pointer points into series[i].cls, so the series must stay unchanged while classes is in
  // use.
  for (const DaySeries& s : store.series) store.classes.push_back(s.cls.data());
  return store;
}

}  // namespace torivane
