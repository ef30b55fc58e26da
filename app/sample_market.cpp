/*
 * Writes the simulated sample market into a fixed folder under the data folder, reporting a single
 * step of progress, and recognises a store read from such a market. IsSampleMarketStore rebuilds
 * the generator's code and name pairs for as many stocks as the store holds, and accepts the store
 * only on a one-to-one match.
 */
#include "app/sample_market.h"

#include <map>

#include "market/market_model.h"
#include "market/quote_gen.h"

namespace torivane {

std::filesystem::path SampleMarketDir(const std::filesystem::path& baseDir) {
  return baseDir / "sample-market";
}

SampleOutcome MakeSampleMarket(const std::filesystem::path& baseDir,
                               std::chrono::year_month_day last, const RunControl& control) {
  // The same market the sample quote server of the source tree serves.
  control.Report(0, 1, "サンプル市場を作成中。。");
  const market::SampleMarket sample =
      market::WriteSampleMarket(SampleMarketDir(baseDir), last, market::SampleMarketParams());
  control.Report(1, 1);
  SampleOutcome outcome;
  outcome.archives = static_cast<int>(sample.year.archives.size());
  outcome.quoteUrl = sample.quoteUrl;
  return outcome;
}

bool IsSampleMarketStore(const StockList& stocks) {
  if (stocks.empty()) return false;
  market::MarketParams params = market::SampleMarketParams();
  // Drawing the names for the store's own count lets a sample made with any number of stocks
  // match: a 50-stock store is checked against the generator's first 50 pairs.
  params.stocks = static_cast<int>(stocks.size());
  const market::MarketStocks sample = market::MarketStockNames(params);
  std::map<std::string, const std::string*> names;
  for (size_t i = 0; i < sample.codes.size(); ++i) names[sample.codes[i]] = &sample.names[i];
  for (const StockEntry& s : stocks) {
    const auto it = names.find(s.code);
    if (it == names.end() || *it->second != s.name) return false;
    // With equal counts, a repeated code fails here, and finding every store stock means every
    // sample stock was found too.
    names.erase(it);  // each code once
  }
  return true;
}

}  // namespace torivane
