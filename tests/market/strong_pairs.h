// How many stock pairs the predictor finds strong in a simulated market: the check that the
// market's planted leaders are there to be found.
#pragma once

#include <string>
#include <vector>

#include "market/market_model.h"
#include "predict/predictor.h"
#include "store/series.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane::testdata {

// Writes `market` as a store with `dates` in a scratch folder and counts the pairs (picked
// stock, forecasting stock; a stock with itself included) whose 100-day hit rate is 90 % or
// more.
inline int StrongPairs(const market::Market& market, const std::vector<std::string>& dates) {
  TempDir dir("torivane-strong-pairs");
  WriteStore(dir.path(), market, dates);
  const auto series = LoadAllSeries(dir.path(), static_cast<int>(market.codes.size()));
  int strong = 0;
  for (const auto& picked : series)
    for (const auto& f : series)
      strong += PredictStock(picked.cls.data(), f.cls.data(), 1).rate100 >= 90.0f;
  return strong;
}

}  // namespace torivane::testdata
