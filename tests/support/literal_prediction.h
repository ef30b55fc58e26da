// The prediction run written step by step as its rule reads, for tests and benchmarks to
// compare the fast run against: its own step-by-step series loader (one full pass over
// stock.dat per stock, apart from the store's loader), rankings kept as row texts and
// ordered by reading the rate texts back on every insertion, the literal predictor, and
// the result file saved in place.
#pragma once

#include <filesystem>
#include <string>

#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane::testdata {

struct LiteralPredictionResult {
  bool skipped = false;         // the picked code read as an integer below 1
  Lines progress;               // the status texts of the scoring, in order
  std::vector<int> ranking20;   // every stock index, best 20-day rate first
  std::vector<int> ranking100;  // every stock index, best 100-day rate first
  Lines resultLines;            // the 44 lines of cresult.dat
};

// Runs the prediction for the stock at `pickedIndex` and, when `save` is set, writes
// baseDir/cresult.dat. Fails where the rule fails, with the list's out-of-range message
// ("リストのインデックスが範囲を超えています (i)"): a picked index outside the list, an
// empty day list, fewer than 20 rows in a ranking.
LiteralPredictionResult RunLiteralPrediction(const std::filesystem::path& baseDir,
                                             const StockList& codeList, const Lines& dateList,
                                             int pickedIndex, bool save = true);

}  // namespace torivane::testdata
