/*
 * Builds a test store on disk from a simulated market. TradingDates converts the given date to a
 * day count since 1970-01-01 and walks back from it, keeping weekdays only. WriteStore writes the
 * price records day by day, then the stock and date lists, and last the stamp taken from the
 * closed record writer's byte count and checksum.
 */
#include "tests/support/store_gen.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "base/textfile.h"
#include "store/store_files.h"
#include "store/store_stamp.h"

namespace torivane::testdata {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts the year from March so that a leap day falls at its end; 1970-01-01 gives y 1969, era
  // 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Floors the division for negative day counts, so every era spans exactly 146097 days.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// 0 = Sunday .. 6 = Saturday.
int WeekdayOf(int64_t days) {
  // Day 0 was a Thursday (4); the second branch avoids C++'s negative remainder: -5 gives 0 + 6 =
  // 6 (Saturday), and -6 gives -1 + 6 = 5 (Friday).
  return static_cast<int>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

}  // namespace

std::vector<std::string> TradingDates(int count, int year, int month, int day) {
  std::vector<std::string> dates;
  int64_t z = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // z moves back one day per pass, so the given day comes first when it is a weekday, and the list
  // runs newest first.
  while (static_cast<int>(dates.size()) < count) {
    const int wd = WeekdayOf(z);
    if (wd != 0 && wd != 6) {
      int y = 0, m = 0, d = 0;
      CivilFromDays(z, y, m, d);
      char text[40];
      std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
      dates.emplace_back(text);
    }
    --z;
  }
  return dates;
}

void TodayUtc(int& year, int& month, int& day) {
  const auto now = std::chrono::system_clock::now();
  const int64_t days =
      std::chrono::duration_cast<std::chrono::hours>(now.time_since_epoch()).count() / 24;
  CivilFromDays(days, year, month, day);
}

void WriteStore(const std::filesystem::path& baseDir, const market::Market& market,
                const std::vector<std::string>& dates) {
  const std::size_t stocks = market.codes.size();
  if (market.names.size() != stocks)
    throw std::runtime_error("market codes and names differ in number");
  // Stock and day indices are stored as int16_t, so the largest index, 32767, still fits.
  if (stocks > 32768) throw std::runtime_error("a store holds at most 32768 stocks");
  const std::size_t days = std::min(dates.size(), market.price.size());
  if (days > 32768) throw std::runtime_error("a store holds at most 32768 days");

  std::filesystem::create_directories(PageDir(baseDir));
  Lines codes;
  codes.reserve(stocks);
  for (std::size_t i = 0; i < stocks; ++i)
    codes.push_back(market.codes[i] + ";;" + market.names[i]);

  RecordWriter writer(StockDatPath(baseDir));
  std::vector<PriceRecord> block;
  block.reserve(stocks);
  for (std::size_t d = 0; d < days; ++d) {
    block.clear();
    const auto& prices = market.price[d];
    // A day row shorter than the stock list leaves the remaining stocks without a record for that
    // day.
    for (std::size_t i = 0; i < stocks && i < prices.size(); ++i) {
      if (prices[i] == 0) continue;
      block.push_back(PriceRecord{static_cast<int16_t>(i), static_cast<int16_t>(d), prices[i]});
    }
    writer.WriteDayBlock(block);
  }
  writer.Close();
  SaveLines(TcodePath(baseDir), codes);
  SaveLines(LdatePath(baseDir),
            Lines(dates.begin(), dates.begin() + static_cast<std::ptrdiff_t>(days)));
  // Runs after Close, so the stamp's size and checksum cover the finished stock.dat.
  SaveStoreStamp(StampPath(baseDir), NextStoreStamp(baseDir, writer.bytes(), writer.crc()));
}

}  // namespace torivane::testdata
