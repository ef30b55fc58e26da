/*
 * Turns a simulated Market into daily quote archives. It lists the trading days: weekdays, minus a
 * fixed set of month-day holidays. It names each day's archive by date and renders each day's
 * prices as a CP932 CSV, with open, high, low and volume derived without a random generator. Each
 * CSV goes into its own zip. WriteMarketYear fills the archives from GenerateMarket.
 * WriteCalendarMarketYear uses GenerateCalendarMarket with one extra older day, so that the oldest
 * archive also gets an open. WriteSampleMarket puts the archives under folder/k_data and also
 * returns a file URL for them.
 */
#include "market/quote_gen.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "base/textfile.h"
#include "update/quote_url.h"

namespace torivane::market {

namespace {

using std::chrono::year_month_day;

// Zero-pads the year to four digits and the month and day to two, e.g. 2024/03/05.
std::string DateField(year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

// Holidays are fixed month-day pairs, the same every year; a holiday that moves with the weekday
// is not excluded.
bool IsTradingDay(year_month_day day) {
  const std::chrono::weekday wd{std::chrono::sys_days(day)};
  if (wd == std::chrono::Saturday || wd == std::chrono::Sunday) return false;
  const unsigned m = static_cast<unsigned>(day.month());
  const unsigned d = static_cast<unsigned>(day.day());
  static const unsigned kHolidays[][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 11}, {2, 23},  {4, 29},
                                          {5, 3}, {5, 4}, {5, 5}, {11, 3}, {11, 23}, {12, 31}};
  for (const auto& h : kHolidays)
    if (h[0] == m && h[1] == d) return false;
  return true;
}

// Walks back from `last` (included) over calendarDays calendar days and keeps the trading days,
// newest first, so days[d] lines up with Market::price[d], where d = 0 is the newest day.
std::vector<year_month_day> TradingDays(year_month_day last, int calendarDays) {
  std::vector<year_month_day> days;
  for (int offset = 0; offset < calendarDays; ++offset) {
    const year_month_day day{std::chrono::sys_days(last) - std::chrono::days(offset)};
    if (IsTradingDay(day)) days.push_back(day);
  }
  return days;
}

// Two-digit year, then month and day: 2024-03-05 gives T240305.
std::string QuoteStem(year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "T%02d%02u%02u", static_cast<int>(day.year()) % 100,
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

// Year folder, then a two-digit-year_month folder, then the stem: 2024-03-05 gives
// 2024/24_03/T240305.zip.
std::string ArchiveRelativePath(year_month_day day) {
  char text[32];
  const int year = static_cast<int>(day.year());
  std::snprintf(text, sizeof text, "%04d/%02d_%02u/", year, year % 100,
                static_cast<unsigned>(day.month()));
  return text + QuoteStem(day) + ".zip";
}

// dayIndex must be a row of market.price, or at() throws. The open is the close of the older day d
// + 1; on the oldest row, or when that close is 0, it falls back to the day's own close.
std::string QuoteFileText(const Market& market, int dayIndex, year_month_day date) {
  const auto d = static_cast<size_t>(dayIndex);
  const std::vector<int32_t>& close = market.price.at(d);
  const std::vector<int32_t>* before = d + 1 < market.price.size() ? &market.price[d + 1] : nullptr;
  const std::string dateField = DateField(date);
  std::string text = "日付,コード,市場,銘柄名,始値,高値,安値,終値,出来高\r\n";
  text.reserve(close.size() * 64);
  for (size_t i = 0; i < close.size(); ++i) {
    const int32_t c = close[i];
    // A price of 0 means no quote, so the stock gets no row that day.
    if (c <= 0) continue;
    const int32_t o = before && (*before)[i] > 0 ? (*before)[i] : c;
    // A spread of up to about 1 % beyond the open and the close, the same for every run.
    // Keyed by the date, not by the day's index, so that a day's file is the same in every
    // market that holds the day with the same prices.
    const auto dayNumber =
        static_cast<uint32_t>(std::chrono::sys_days(date).time_since_epoch().count());
    // Mixes the stock index and the date into h. Different bits of h then pick the high offset,
    // the low offset and the volume. Example: open 1000 and close 1020 give spread 10, a high from
    // 1020 to 1030 and a low from 990 to 1000.
    const uint32_t h = static_cast<uint32_t>(i * 2654435761u) ^ (dayNumber * 40503u);
    const int32_t spread = std::max<int32_t>(1, std::max(o, c) / 100);
    const int32_t high =
        std::max(o, c) + static_cast<int32_t>(h % static_cast<uint32_t>(spread + 1));
    const int32_t low = std::max<int32_t>(
        1, std::min(o, c) - static_cast<int32_t>((h >> 8) % static_cast<uint32_t>(spread + 1)));
    // Always a multiple of 100, from 100 to 5,000,000.
    const long volume = 100L * static_cast<long>(1 + (h >> 4) % 50000);
    text += dateField;
    text += ',';
    text += market.codes[i];
    text += ",11,";
    text += market.names[i];
    for (const int32_t v : {o, high, low, c}) {
      text += ',';
      text += std::to_string(v);
    }
    text += ',';
    text += std::to_string(volume);
    text += "\r\n";
  }
  // The text is built in UTF-8 and converted only once, at the end.
  return Utf8ToCp932(text);
}

// Creates the parent folders and truncates any existing file. The buffer sources do not copy, so
// each entry's data must stay alive until zip_close.
void WriteZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  int error = 0;
  zip_t* za = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) throw std::runtime_error("cannot create " + file.string());
  for (const ZipEntry& entry : entries) {
    zip_source_t* src = zip_source_buffer(za, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = src ? zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
    // A fixed time stamp (2000-01-01 00:00) keeps the archive's bytes the same on every run.
    if (index < 0 ||
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(index), 0, (20 << 9) | (1 << 5) | 1,
                             0) != 0 ||
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
      // A source that zip_file_add refused still belongs to the caller; once added, the archive
      // owns it and zip_discard releases it.
      if (src && index < 0) zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("cannot add " + entry.name + " to " + file.string());
    }
  }
  // A failed zip_close leaves the archive open, so it is discarded here.
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("cannot write " + file.string());
  }
}

// Writes one archive for each d below both days.size() and the number of price rows; days[d] is
// paired with price[d].
std::vector<std::filesystem::path> WriteMarketArchives(const std::filesystem::path& root,
                                                       const Market& market,
                                                       const std::vector<year_month_day>& days) {
  std::vector<std::filesystem::path> files;
  for (size_t d = 0; d < days.size() && d < market.price.size(); ++d) {
    const std::filesystem::path file = root / ArchiveRelativePath(days[d]);
    WriteZip(file,
             {{QuoteStem(days[d]) + ".csv", QuoteFileText(market, static_cast<int>(d), days[d])}});
    files.push_back(file);
  }
  return files;
}

MarketYear WriteMarketYear(const std::filesystem::path& root, year_month_day last,
                           MarketParams params) {
  MarketYear year;
  year.days = TradingDays(last);
  // GenerateMarket draws every day from one sequence, so a window of a different length gives
  // other prices on every day.
  params.days = static_cast<int>(year.days.size());
  year.market = GenerateMarket(params);
  year.archives = WriteMarketArchives(root, year.market, year.days);
  return year;
}

MarketYear WriteCalendarMarketYear(const std::filesystem::path& root, year_month_day last,
                                   MarketParams params) {
  MarketYear year;
  year.days = TradingDays(last);
  params.days = static_cast<int>(year.days.size());
  // One trading day more than is written: the oldest archive's open is the close before it.
  std::vector<std::chrono::sys_days> days(year.days.begin(), year.days.end());
  // Steps back from the oldest written day (or from `last` when there are none) to the previous
  // trading day. WriteMarketArchives stops at year.days.size(), so this extra row only supplies
  // the open of the oldest file.
  std::chrono::sys_days before = days.empty() ? std::chrono::sys_days(last) : days.back();
  do before -= std::chrono::days(1);
  while (!IsTradingDay(year_month_day(before)));
  days.push_back(before);
  year.market = GenerateCalendarMarket(
      params, days, [](std::chrono::sys_days day) { return IsTradingDay(year_month_day(day)); });
  year.archives = WriteMarketArchives(root, year.market, year.days);
  return year;
}

MarketParams SampleMarketParams() {
  MarketParams params;
  params.stocks = 300;
  params.seed = 2024;
  // A few followers (about 2 % of the stocks), each taking a part of its leader's move of
  // the day before: correlations of 0.3 to 0.6, as strong as the leads a real market may
  // show, so that the lists and the scan find them without making the forecasts look
  // certain.
  params.leaderShare = 0.02;
  params.followCorrelationMin = 0.3;
  params.followCorrelationMax = 0.6;
  return params;
}

SampleMarket WriteSampleMarket(const std::filesystem::path& folder, year_month_day last,
                               const MarketParams& params) {
  SampleMarket sample;
  // Made absolute first, so that the URL built from it is absolute too.
  sample.root = std::filesystem::absolute(folder) / "k_data";
  try {
    sample.year = WriteCalendarMarketYear(sample.root, last, params);
  } catch (const std::exception& e) {
    throw std::runtime_error("サンプル市場を作成できません: " + sample.root.string() + " (" +
                             e.what() + ")");
  }
  // Escaped: a folder whose path holds "%41" or a space reads back as the same folder.
  sample.quoteUrl = FileUrlOf(sample.root) + "/";
  return sample;
}

}  // namespace torivane::market
