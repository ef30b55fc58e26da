// The data update: rebuilds the price store from a year of daily quote archives.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "base/run_control.h"
#include "update/quote_client.h"

namespace torivane {

inline constexpr int kUpdateCalendarDays = 365;

struct UpdateOutcome {
  bool cancelled = false;
  std::string statusText;  // "yyyy/mm/dd hh:nn:ss データ更新完了"
  std::string message;     // "データ更新完了", plus a note on days that could not be fetched or read
  int failedDays = 0;      // days whose archive could not be fetched, unpacked or read
};

// Status text of the day being worked on: "yyyy/mm/dd データ更新中。。".
std::string UpdateProgressText(std::chrono::year_month_day day);

// Walks the 365 calendar days that end with runDate, newest first; fetches each day's archive
// from quoteUrl (a "/" is added when missing) into the download cache in page/ unless it is there, unpacks
// its quote file and turns the quote lines into the new store. The new stock.dat, tcode.dat
// and ldate.dat are written beside the old ones and renamed into place only at the end, so on
// failure (std::runtime_error), cancellation or a kill the previous store stays whole.
// Creates page/ when missing. Reports one progress text per day; polls control.Cancelled()
// between days and during transfers. Only one run at a time may work on a data folder (a lock
// on page/update.lock); a second one fails at once.
UpdateOutcome RunUpdate(const std::filesystem::path& baseDir, const std::string& quoteUrl,
                        std::chrono::year_month_day runDate, QuoteClient& client,
                        const RunControl& control);

}  // namespace torivane
