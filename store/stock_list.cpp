#include "store/stock_list.h"

#include <cctype>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/clock_text.h"
#include "base/file_io.h"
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

Lines ReadDayList(const std::filesystem::path& path) {
  Lines days;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return days;
  auto damaged = [&](const std::string& what) {
    return std::runtime_error("取引日リスト \"" + path.string() + "\" の" + what + "。" +
                              kDamagedStoreHint);
  };
  // Read a line at a time and checked as it comes, so a damaged file costs no more than
  // the lines up to the first bad one.
  LineReader reader(path);
  std::string_view line;
  std::chrono::sys_days newer{};
  while (reader.Next(line)) {
    const int number = static_cast<int>(days.size()) + 1;
    if (number > kMaxStoreDays) {
      throw damaged("行数が上限の " + std::to_string(kMaxStoreDays) + " を超えています");
    }
    std::string text = reader.Text(line);
    const std::optional<std::chrono::year_month_day> day = ReadDateText(text);
    if (!day) {
      if (text.size() > 40) text = text.substr(0, 40) + "…";
      throw damaged(" " + std::to_string(number) + " 行目「" + text +
                    "」は日付 (yyyy/mm/dd) ではありません");
    }
    const std::chrono::sys_days current{*day};
    if (!days.empty() && current >= newer) {
      throw damaged(" " + std::to_string(number) + " 行目 " + text + " が前の行 " + days.back() +
                    " より古くありません (日付は新しい順に並びます)");
    }
    newer = current;
    days.push_back(std::move(text));
  }
  return days;
}

namespace {

// The stock list of the last list file decoded, by its bytes: a run reads the lists once to
// find its stock and again beside stock.dat to see that they still hold, and decoding the
// names (code page 932) is most of a read. Bytes alike give the same list.
struct DecodedStockList {
  std::mutex mutex;
  std::string bytes;
  StockList stocks;
};

StockList StockListOfBytes(const std::string& bytes) {
  static DecodedStockList last;
  {
    const std::lock_guard<std::mutex> lock(last.mutex);
    if (last.bytes == bytes) return last.stocks;
  }
  StockList stocks = ReadStockList(LinesOfBytes(bytes));
  const std::lock_guard<std::mutex> lock(last.mutex);
  last.bytes = bytes;
  last.stocks = stocks;
  return stocks;
}

}  // namespace

StoreLists ReadStoreListFiles(const std::filesystem::path& baseDir) {
  CheckStockListLength(TcodePath(baseDir));
  StoreLists lists;
  if (const std::optional<std::string> bytes = ReadFileIfExists(TcodePath(baseDir)))
    lists.stocks = StockListOfBytes(*bytes);
  lists.days = ReadDayList(LdatePath(baseDir));
  return lists;
}

StoreLists LoadStoreLists(const std::filesystem::path& baseDir) {
  StoreLists lists;
  const std::optional<StoreStamp> stamp =
      ReadOneStore(baseDir, [&] { lists = ReadStoreListFiles(baseDir); });
  lists.stamp = stamp;
  CheckStockSize(baseDir, stamp);
  return lists;
}

}  // namespace torivane
