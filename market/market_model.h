// A simulated stock market for tests, benchmarks and the sample quote server:
// Japanese names, realistic daily moves, gaps, and some stocks that lead others by a day.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torivane::market {

struct MarketParams {
  int stocks = 4000;
  int days = 250;  // trading days
  uint64_t seed = 1;
  double gapShare = 0.002;   // share of (stock, day) pairs without a quote
  double leaderShare = 0.1;  // share of stocks whose move follows another's of the day before
  bool highPrices = true;    // some stocks priced above 32767 yen

  // A market with shared moves, for judging the market scan. All off by default; with any
  // of them on, the moves come from a generator of their own (GenerateMarket's draws for the
  // plain market stay as they are). leaderShare still picks copying followers.
  double factorShare = 0;      // share of a move's variance from one market factor
  int sectors = 0;             // sectors, each with a factor of its own
  double sectorShare = 0;      // share of a move's variance from the stock's sector factor
  double volClustering = 0;    // 0 none; 1: volatility that drifts (market-wide and per stock)
  double thinShare = 0;        // share of stocks that trade on only 30 to 80 % of the days
  int plantedPairs = 0;        // leader-follower pairs among the stocks that trade every day
  double pairCorrelation = 0;  // correlation of a follower's move with its leader's the day before
  // Stale closes: a share of the stocks whose closing price is that of a trade at a point u
  // of the day (u uniform in [staleFrom, 1], drawn once for each such stock: a stock that
  // trades little does so every day), so the rest of the day's move, 1 - u of it, shows in
  // the next day's change. Drawn from a
  // generator of their own: a market without them stays as it was.
  double staleShare = 0;
  double staleFrom = 0.2;

  // Calendar markets (GenerateCalendarMarket): with followCorrelationMax above 0, a follower
  // no longer copies its leader's move of the day before but takes part of it, so that its
  // move correlates with the leader's at a strength drawn for each follower between
  // followCorrelationMin and followCorrelationMax. 0: followers copy (as a test of the
  // scoring wants them, far stronger than any lead of a real market).
  double followCorrelationMin = 0;
  double followCorrelationMax = 0;

  bool Rich() const {
    return factorShare > 0 || (sectors > 0 && sectorShare > 0) || volClustering > 0 ||
           thinShare > 0 || plantedPairs > 0 || staleShare > 0;
  }
};

struct Market {
  std::vector<std::string> codes;  // stock codes as quote files give them, e.g. "7203"
  std::vector<std::string> names;  // stock names, UTF-8
  // price[d][i]: closing price of stock i on trading day d; d = 0 is the newest day.
  // 0 means no quote that day.
  std::vector<std::vector<int32_t>> price;
  // leader[i]: the stock whose move of the day before stock i repeats, or -1.
  std::vector<int> leader;
  // Rich markets only (empty otherwise): whether stock i trades on only some days (its price
  // stays on the others), and the sample correlation of each planted follower's daily
  // change with its leader's of the day before (NaN for other stocks).
  std::vector<bool> thin;
  std::vector<bool> stale;  // closes on a trade during the day (staleShare)
  std::vector<double> pairCorrelation;
};

// The codes and names of the stocks GenerateCalendarMarket (and GenerateMarket for a market
// that is not Rich()) gives for these params, without drawing any prices.
struct MarketStocks {
  std::vector<std::string> codes, names;
};
MarketStocks MarketStockNames(const MarketParams& params);

// A market of params.days trading days, drawn in one sequence from the seed: another
// number of days gives other prices for every day.
Market GenerateMarket(const MarketParams& params);

// Trading days of the past that a calendar market's price of a day remembers.
inline constexpr int kCalendarMemoryDays = 250;

// A market tied to the calendar: the price of a stock on a day depends only on the seed,
// the stock and that date (through moves drawn for the date and the trading days before
// it), never on the other days generated, so markets made for overlapping spans agree on
// the days they share. `days` are the market's trading days, newest first (days[d] is
// market day d; params.days is not used); `isTradingDay` names the trading days before
// them. Codes, names and leaders are those of GenerateMarket with the same params; the
// followers follow as params.followCorrelationMin/Max say.
Market GenerateCalendarMarket(const MarketParams& params,
                              const std::vector<std::chrono::sys_days>& days,
                              const std::function<bool(std::chrono::sys_days)>& isTradingDay);

}  // namespace torivane::market
