// Writes a simulated market as a store: page/tcode.dat, page/ldate.dat and page/stock.dat.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "market/market_model.h"

namespace torivane::testdata {

// `count` trading dates as "yyyy/mm/dd", newest first, ending at year/month/day (or the
// weekday before it when that date falls on a weekend); Saturdays and Sundays are skipped.
std::vector<std::string> TradingDates(int count, int year, int month, int day);

// Today's date (UTC) as year, month, day.
void TodayUtc(int& year, int& month, int& day);

// Writes the three store files and the store's stamp under baseDir/page (the folder is
// created when missing; the stamp's generation follows the one there):
// one stock line "code;;name" per stock, the dates as given (dates[d] is day d), and one
// block of records per day, in stock order, without records for a price of 0.
// Days beyond dates.size() are left out. Throws std::runtime_error on failure.
void WriteStore(const std::filesystem::path& baseDir, const market::Market& market,
                const std::vector<std::string>& dates);

}  // namespace torivane::testdata
