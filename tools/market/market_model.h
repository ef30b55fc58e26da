// A simulated stock market for tests, benchmarks and the sample quote server:
// Japanese names, realistic daily moves, gaps, and some stocks that lead others by a day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torivane::testdata {

struct MarketParams {
  int stocks = 4000;
  int days = 250;             // trading days
  uint64_t seed = 1;
  double gapShare = 0.002;    // share of (stock, day) pairs without a quote
  double leaderShare = 0.1;   // share of stocks whose move follows another's of the day before
  bool highPrices = true;     // some stocks priced above 32767 yen
};

struct Market {
  std::vector<std::string> codes;   // stock codes as quote files give them, e.g. "7203"
  std::vector<std::string> names;   // stock names, UTF-8
  // price[d][i]: closing price of stock i on trading day d; d = 0 is the newest day.
  // 0 means no quote that day.
  std::vector<std::vector<int32_t>> price;
  // leader[i]: the stock whose move of the day before stock i repeats, or -1.
  std::vector<int> leader;
};

Market GenerateMarket(const MarketParams& params);

}  // namespace torivane::testdata
