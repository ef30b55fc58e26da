// Finding stocks by what a user types, one rule for the window's stock chooser and the
// command-line tool: a code, a whole name, "code name", or a part of a code or name, with
// full-width and half-width forms, upper and lower case counting as the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/stock_list.h"

namespace torivane {

// The text a stock is offered and found by: "code name" (the name alone without a code).
std::string StockSearchText(const StockEntry& stock);
// StockSearchText folded for matching (FoldForMatch).
std::string FoldedStockSearchText(const StockEntry& stock);

// The indexes, in list order, of the stocks that `typed` names, blanks of both widths around it
// ignored. The stocks it names whole (its code read as a number, its whole name, or
// "code name") when there are any; else every stock whose "code name" holds it. Empty for an
// empty text.
std::vector<int> MatchStocks(const StockList& stocks, std::string_view typed);

}  // namespace torivane
