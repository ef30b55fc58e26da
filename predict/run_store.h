// The store as the prediction, chance and scan runs read it: the checks that it can be
// scored at all. The runs load its series with LoadStoreSeries (store/series.h).
#pragma once

#include <string>

#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane {

// Throws std::runtime_error with a text for the user when the store holds no trading day, or
// fewer stocks than a ranking and its picked stock need (kRankingRows + 1). `runName` names
// the run in that text ("予想計算", "市場スキャン").
void CheckStoreScorable(const StockList& stocks, const Lines& days, const std::string& runName);

}  // namespace torivane
