// Days on which the picked stock had no price yet. The move into such a day, and into its
// first priced day, starts from a price of 0 and counts as a rise of 3 % or more, so a stock
// listed a few weeks ago shows hit rates that mostly count those days. The result tab and the
// command-line tool say how many of the scored days are of that kind.
#pragma once

#include <filesystem>
#include <string>

#include "base/textfile.h"
#include "store/series.h"
#include "store/stock_list.h"

namespace torivane {

// The back-test days (day indexes 0 .. kBackTestDays - 1) whose move starts from a day
// without a price: the day before has price 0 in the gap-filled series.
int UnpricedScoredDays(const DaySeries& picked);

// "注意: 採点した98日のうち 69 日は前日に株価の記録のない日で (上場前など)、値上(3%以上) と
// 数えています"; empty for 0 days.
std::string UnpricedDaysText(int days);

// The text for the result whose picked stock has `pickedCode` and whose newest day is
// `newestDay`, from the store whose lists are `stocks` and `days` and whose series `series`
// gives by stock index. Empty when the store is not the one the result was computed on (its
// newest day differs) or does not hold the stock.
template <typename SeriesOf>
std::string UnpricedDaysTextFor(const StockList& stocks, const Lines& days,
                                const std::string& pickedCode, const std::string& newestDay,
                                SeriesOf&& series) {
  if (days.empty() || days.front() != newestDay) return {};
  const int index = FindStockByCode(stocks, pickedCode);
  if (index < 0) return {};
  const DaySeries* picked = series(index);
  return picked ? UnpricedDaysText(UnpricedScoredDays(*picked)) : std::string();
}

// The same for a result already read and the folder's store, for the command-line tool: empty
// also when the store cannot be read (the result is shown anyway).
std::string ReadUnpricedDaysText(const std::filesystem::path& baseDir,
                                 const std::string& pickedCode, const std::string& newestDay);

}  // namespace torivane
