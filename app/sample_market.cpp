#include "app/sample_market.h"

#include "tools/market/market_model.h"
#include "tools/market/quote_gen.h"

namespace torivane {

std::filesystem::path SampleMarketDir(const std::filesystem::path& baseDir) {
  return baseDir / "sample-market";
}

SampleOutcome MakeSampleMarket(const std::filesystem::path& baseDir,
                               std::chrono::year_month_day last, const RunControl& control) {
  // The same market the sample quote server of the source tree serves.
  control.Report(0, 1, "サンプル市場を作成中。。");
  const testdata::SampleMarket sample =
      testdata::WriteSampleMarket(SampleMarketDir(baseDir), last, testdata::SampleMarketParams());
  control.Report(1, 1);
  SampleOutcome outcome;
  outcome.archives = static_cast<int>(sample.year.archives.size());
  outcome.quoteUrl = sample.quoteUrl;
  return outcome;
}

}  // namespace torivane
