#include "store/stock_match.h"

#include <optional>

#include "base/unicode_text.h"

namespace torivane {

std::string StockSearchText(const StockEntry& stock) {
  return stock.code.empty() ? stock.name : stock.code + " " + stock.name;
}

std::string FoldedStockSearchText(const StockEntry& stock) {
  return FoldForMatch(StockSearchText(stock));
}

std::vector<int> MatchStocks(const StockList& stocks, std::string_view typed) {
  const std::string text = FoldForMatch(TrimBlanks(typed));
  std::vector<int> whole, parts;
  if (text.empty()) return whole;
  const std::optional<int64_t> code = ParseStockCode(text);
  for (int i = 0; i < static_cast<int>(stocks.size()); ++i) {
    const StockEntry& stock = stocks[i];
    const std::string searched = FoldedStockSearchText(stock);
    const std::optional<int64_t> stockCode = code ? ParseStockCode(stock.code) : std::nullopt;
    if ((code && stockCode == code) || text == FoldForMatch(stock.code) ||
        text == FoldForMatch(stock.name) || text == searched) {
      whole.push_back(i);
    } else if (searched.find(text) != std::string::npos) {
      parts.push_back(i);
    }
  }
  return whole.empty() ? parts : whole;
}

}  // namespace torivane
