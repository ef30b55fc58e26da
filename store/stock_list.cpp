#include "store/stock_list.h"

#include <cctype>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "store/store_files.h"

namespace torivane {

StockEntry ReadStockLine(std::string_view line) {
  StockEntry entry;
  const size_t first = line.find(";;");
  entry.code = line.substr(0, first);
  entry.hasNameField = first != std::string_view::npos;
  if (entry.hasNameField) {
    const std::string_view rest = line.substr(first + 2);
    const size_t second = rest.find(";;");
    entry.name = rest.substr(0, second);
    if (second != std::string_view::npos) entry.afterName = rest.substr(second);
  }
  return entry;
}

std::string StockLineText(const StockEntry& entry) {
  if (!entry.hasNameField) return entry.code + entry.afterName;
  return entry.code + ";;" + entry.name + entry.afterName;
}

StockList ReadStockList(const Lines& lines) {
  StockList stocks;
  stocks.reserve(lines.size());
  for (const std::string& line : lines) stocks.push_back(ReadStockLine(line));
  return stocks;
}

Lines StockListLines(const StockList& stocks) {
  Lines lines;
  lines.reserve(stocks.size());
  for (const StockEntry& entry : stocks) lines.push_back(StockLineText(entry));
  return lines;
}

std::optional<int64_t> ParseStockCode(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so that the lowest 64-bit value fits as well.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isdigit(c)) return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

int FindStockByCode(const StockList& stocks, int64_t code) {
  for (std::size_t i = 0; i < stocks.size(); ++i) {
    const std::optional<int64_t> stockCode = ParseStockCode(stocks[i].code);
    if (stockCode && *stockCode == code) return static_cast<int>(i);
  }
  return -1;
}

int FindStockByCode(const StockList& stocks, std::string_view codeText) {
  const std::optional<int64_t> code = ParseStockCode(codeText);
  return code ? FindStockByCode(stocks, *code) : -1;
}

namespace {

// Lines past the store's last stock index can never have prices: such a list is no list
// of this store. Counted before the list is loaded, and only up to the first line too many.
void CheckStockListLength(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  LineReader reader(path);
  std::string_view line;
  for (int count = 0; reader.Next(line);) {
    if (++count > kMaxStocks) {
      throw std::runtime_error("銘柄リスト \"" + path.string() + "\" の行数が上限の " +
                               std::to_string(kMaxStocks) + " を超えています");
    }
  }
}

}  // namespace

StoreLists LoadStoreLists(const std::filesystem::path& baseDir) {
  // A data update killed while replacing the store is rolled back before the lists are read.
  RecoverStore(baseDir);
  CheckStockListLength(TcodePath(baseDir));
  return {ReadStockList(LoadLinesIfExists(TcodePath(baseDir))),
          LoadLinesIfExists(LdatePath(baseDir))};
}

}  // namespace torivane
