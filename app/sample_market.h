// The sample market a new user can try the program with: a year of daily quote archives of a
// simulated market, written into the data folder and read through a file:// address.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/run_control.h"
#include "store/stock_list.h"

namespace torivane {

enum class SampleStatus { kDone };

struct SampleOutcome {
  SampleStatus status = SampleStatus::kDone;
  std::string quoteUrl;  // file:// address of the market's k_data/ folder, ending in "/"
  int archives = 0;      // daily archives written
};

// The folder the sample market goes to: baseDir/sample-market.
std::filesystem::path SampleMarketDir(const std::filesystem::path& baseDir);

// Writes the sample market (300 stocks, the trading days of the 365 days ending `last`) into
// SampleMarketDir(baseDir). Throws std::runtime_error with the cause when it cannot.
SampleOutcome MakeSampleMarket(const std::filesystem::path& baseDir,
                               std::chrono::year_month_day last, const RunControl& control);

// What the window says while the store holds a sample market, on the first tab and in the
// title.
inline constexpr char kSampleStoreText[] = "サンプル市場 (模擬データ)";

// Whether a store with the stock list `stocks` was read from a sample market: the window's,
// or one that make-sample-market wrote with its default seed and any number of stocks. The
// store keeps no note of where its quotes came from, so its stocks tell: a sample market's
// codes and names are drawn from its seed, and a store that holds exactly those (every
// stock, each code with its name) came from it, whatever address the update used and
// whatever the address is now.
bool IsSampleMarketStore(const StockList& stocks);

}  // namespace torivane
