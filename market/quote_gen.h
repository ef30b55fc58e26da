// Daily quote archives as the quote server publishes them, made from a simulated market:
// yyyy/yy_mm/Tyymmdd.zip, each holding one code page 932 CSV Tyymmdd.csv.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "market/market_model.h"

namespace torivane::market {

// Weekends and a few fixed holidays (New Year, some national holidays) have no archive.
bool IsTradingDay(std::chrono::year_month_day day);

// The trading days among the `calendarDays` calendar days that end with `last`, newest first.
std::vector<std::chrono::year_month_day> TradingDays(std::chrono::year_month_day last,
                                                     int calendarDays = 365);

// "Tyymmdd" and "yyyy/yy_mm/Tyymmdd.zip" of a day.
std::string QuoteStem(std::chrono::year_month_day day);
std::string ArchiveRelativePath(std::chrono::year_month_day day);

// The quote file of trading day `dayIndex` (0 = newest) of `market`, dated `date`: a header
// line, then one line per stock with a quote that day, fields date, code, "11", name, open,
// high, low, close, volume. Code page 932, CR LF.
std::string QuoteFileText(const Market& market, int dayIndex, std::chrono::year_month_day date);

struct ZipEntry {
  std::string name;  // raw bytes, written as given
  std::string data;
  bool stored = false;  // kept uncompressed instead of deflated
};

// Writes a deflate-compressed ZIP archive (creating its folder). Entries carry a fixed time
// stamp, so the same entries give the same bytes.
void WriteZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// Writes one archive per trading day under `root` (root/yyyy/yy_mm/Tyymmdd.zip);
// days[d] is the date of the market's day d. Returns the archives' paths.
std::vector<std::filesystem::path> WriteMarketArchives(
    const std::filesystem::path& root, const Market& market,
    const std::vector<std::chrono::year_month_day>& days);

// A simulated market over the trading days of the 365 calendar days that end with `last`
// (params.days is set to their count), with its archives written under `root`.
struct MarketYear {
  std::vector<std::chrono::year_month_day> days;  // newest first; days[d] is market day d
  Market market;
  std::vector<std::filesystem::path> archives;
};
MarketYear WriteMarketYear(const std::filesystem::path& root, std::chrono::year_month_day last,
                           MarketParams params);

// The same with a calendar market (GenerateCalendarMarket): the archive of a day has the
// same bytes in every year written with the same params that holds the day. The market
// holds one trading day more than `days`, the one before the oldest archive.
MarketYear WriteCalendarMarketYear(const std::filesystem::path& root,
                                   std::chrono::year_month_day last, MarketParams params);

// The sample market a new user tries the program with (the window's "サンプル市場で試す"
// and the packaged make-sample-market): 300 stocks from seed 2024.
MarketParams SampleMarketParams();

// A calendar market year written under absolute(folder)/k_data, and the file:// address the
// program reads it through.
struct SampleMarket {
  std::filesystem::path root;  // absolute(folder)/k_data
  std::string quoteUrl;        // FileUrlOf(root) + "/"
  MarketYear year;
};
// Throws std::runtime_error naming the folder and the cause when it cannot be written.
SampleMarket WriteSampleMarket(const std::filesystem::path& folder,
                               std::chrono::year_month_day last, const MarketParams& params);

}  // namespace torivane::market
