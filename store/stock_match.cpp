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

namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Whether `text` (UTF-8) holds a kanji (U+4E00..U+9FFF), hiragana (U+3041..U+3096) or katakana
// (U+30A1..U+30FA): characters that folding keeps as they are (or, for kana with a sound mark,
// turns into other kana) and that never merge into a neighbour, so any text holding one folds
// to something other than an ASCII text.
bool HoldsKanaOrKanji(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if ((b[i] & 0xF0) != 0xE0 || (b[i + 1] & 0xC0) != 0x80 || (b[i + 2] & 0xC0) != 0x80) continue;
    const unsigned c = ((b[i] & 0x0Fu) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu);
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3041 && c <= 0x3096) ||
        (c >= 0x30A1 && c <= 0x30FA))
      return true;
  }
  return false;
}

}  // namespace

std::vector<int> MatchStocks(const StockList& stocks, std::string_view typed) {
  const std::string text = FoldForMatch(TrimBlanks(typed));
  std::vector<int> whole, parts;
  if (text.empty()) return whole;
  const std::optional<int64_t> code = ParseStockCode(text);
  // A text typed in ASCII (a code, say) names a stock whole only by its code when its name
  // holds kana or kanji, so those names need no folding unless no stock is named whole.
  if (IsAscii(text)) {
    for (int i = 0; i < static_cast<int>(stocks.size()); ++i) {
      const StockEntry& stock = stocks[i];
      const std::optional<int64_t> stockCode = code ? ParseStockCode(stock.code) : std::nullopt;
      if ((code && stockCode == code) || text == FoldForMatch(stock.code)) {
        whole.push_back(i);
      } else if (!HoldsKanaOrKanji(stock.name) &&
                 (text == FoldForMatch(stock.name) || text == FoldedStockSearchText(stock))) {
        whole.push_back(i);
      }
    }
    if (!whole.empty()) return whole;
  }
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
