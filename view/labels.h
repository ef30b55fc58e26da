// Texts of the first tab, shared by the window and the command-line tool.
#pragma once

#include <string>

#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane {

// "日付：       oldest - newest    ( n 日分 )"; for an empty day list, the same frame
// with "データなし" in place of the range.
std::string DateRangeText(const Lines& dateList);

// "銘柄数：     n"
std::string StockCountText(const StockList& stocks);

// "データフォルダ： path"
std::string DataDirText(const std::string& dataDir);

}  // namespace torivane
