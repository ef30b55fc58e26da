// What the benchmarks share: a store of a generated market and the process's CPU time.
#pragma once

#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "base/textfile.h"
#include "market/market_model.h"
#include "store/stock_list.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane::bench {

// CPU time of the whole process (all threads), in seconds. The machine is shared, so wall
// times swing with the load of others; CPU time shows the work done.
inline double ProcessCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The market of `params` written as a store in a scratch folder named after `prefix` (removed
// with the object), over params.days trading dates ending at year/month/day, with the
// store's lists as read back.
struct BenchStore {
  BenchStore(const std::string& prefix, const market::MarketParams& params, int year, int month,
             int day)
      : dir(prefix),
        market(market::GenerateMarket(params)),
        dates(testdata::TradingDates(params.days, year, month, day)) {
    testdata::WriteStore(dir.path(), market, dates);
    StoreLists lists = LoadStoreLists(dir.path());
    codes = std::move(lists.stocks);
    days = std::move(lists.days);
  }

  testdata::TempDir dir;
  market::Market market;
  std::vector<std::string> dates;  // as written, newest first
  StockList codes;
  Lines days;
};

}  // namespace torivane::bench
