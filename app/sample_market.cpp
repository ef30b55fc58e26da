#include "app/sample_market.h"

#include <exception>
#include <stdexcept>

#include "tools/market/market_model.h"
#include "tools/market/quote_gen.h"

namespace torivane {

std::filesystem::path SampleMarketDir(const std::filesystem::path& baseDir) {
  return baseDir / "sample-market";
}

SampleOutcome MakeSampleMarket(const std::filesystem::path& baseDir,
                               std::chrono::year_month_day last, const RunControl& control) {
  // The same market the sample quote server of the source tree serves.
  testdata::MarketParams params;
  params.stocks = 300;
  params.seed = 2024;
  const std::filesystem::path root = std::filesystem::absolute(SampleMarketDir(baseDir)) / "k_data";
  control.Report(0, 1, "サンプル市場を作成中。。");
  SampleOutcome outcome;
  try {
    outcome.archives =
        static_cast<int>(testdata::WriteCalendarMarketYear(root, last, params).archives.size());
  } catch (const std::exception& e) {
    throw std::runtime_error("サンプル市場を作成できません: " + root.string() + " (" + e.what() +
                             ")");
  }
  control.Report(1, 1);
  outcome.quoteUrl = "file://" + root.string() + "/";
  return outcome;
}

}  // namespace torivane
