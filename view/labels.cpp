/*
 * Builds the three label texts of the first tab from the day list, the stock list and the data
 * folder.
 */
#include "view/labels.h"

namespace torivane {

std::string DateRangeText(const Lines& dateList) {
  // back() is the oldest day and front() the newest; an empty list never reaches them.
  const std::string range =
      dateList.empty() ? std::string("データなし") : dateList.back() + " - " + dateList.front();
  return "日付：       " + range + "    ( " + std::to_string(dateList.size()) + " 日分 )";
}

std::string StockCountText(const StockList& stocks) {
  return "銘柄数：     " + std::to_string(stocks.size());
}

std::string DataDirText(const std::string& dataDir) { return "データフォルダ： " + dataDir; }

}  // namespace torivane
