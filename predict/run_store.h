// The store as the prediction, chance and scan runs read it: the checks that it can be
// scored at all, and every stock's series loaded once with a pointer to each one's classes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "store/series.h"
#include "store/stock_list.h"

namespace torivane {

// Throws std::runtime_error with a text for the user when the store holds no trading day, or
// fewer stocks than a ranking and its picked stock need (kRankingRows + 1). `runName` names
// the run in that text ("予想計算", "市場スキャン").
void CheckStoreScorable(const StockList& stocks, const Lines& days, const std::string& runName);

struct StoreSeries {
  std::vector<DaySeries> series;        // by stock index
  std::vector<const uint8_t*> classes;  // series[i].cls.data(): the scorers' input
};

// Every stock's series from one pass over stock.dat, after rolling back a store replacement
// that a killed data update left half done. Fails as LoadAllSeries does.
StoreSeries LoadStoreSeries(const std::filesystem::path& baseDir, int stockCount);

}  // namespace torivane
