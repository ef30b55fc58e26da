// The data update: rebuilds the price store from a year of daily quote archives.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/run_control.h"
#include "update/quote_client.h"

namespace torivane {

inline constexpr int kUpdateCalendarDays = 365;

// How many consecutive days the server failed (no connection, no answer in time, a broken
// transfer, a 5xx status or 429) stop the run: one or two can be a passing fault, three in
// a row mean the network or the server is down, and a stalled server then costs minutes
// instead of hours. Days served from the cache neither count nor break the row.
inline constexpr int kUnreachableDaysToStop = 3;
// Weekdays this many calendar days back from the run date or fewer (the run date is 0) that
// the cache marks "no data" are asked for again: an archive may be published late.
inline constexpr int kRecheckedNotFoundDays = 10;
// What the cache holds in place of an archive for a day the server has none for. Any file
// of 1 to 9 bytes there counts as such a marker (as the caches of earlier versions hold);
// an empty file does not: it may be an archive a crash left empty.
inline constexpr const char kNoDataMarker[] = "no data\n";
// Failed days listed by name in the outcome message; the rest are counted.
inline constexpr int kListedFailedDays = 10;

// A day whose archive could not be had or read, and why.
struct FailedDay {
  std::string date;   // "yyyy/mm/dd"
  std::string cause;  // Japanese; a system text may follow in parentheses
};

enum class UpdateResult {
  kDone,               // the store was replaced; no day failed
  kDoneWithoutFailed,  // replaced without the failed days, as the caller allowed
  kDaysFailed,         // some days failed, others were read: the store is as it was
  kNothingRead,        // not one day was read (wrong address?): the store is as it was
  kUnreachable,        // the server failed several days in a row: stopped early
  kLoginRefused,       // the server refused the login (HTTP 401 or 403): stopped at once
  kCancelled,          // the cancel flag was seen: the store is as it was
};

struct UpdateOutcome {
  UpdateResult result = UpdateResult::kDone;
  std::string statusText;  // "yyyy/mm/dd hh:nn:ss データ更新完了" (or 失敗, 中止)
  // "データ更新完了", or why the store was not replaced, with the failed days (date and cause,
  // the first kListedFailedDays of them) and the server's address.
  std::string message;
  // The days whose archive could not be fetched, unpacked or read, newest first.
  std::vector<FailedDay> failures;
  // For a replaced store, what the run brought beside the completion text: how many trading
  // days are new since the previous store, the newest one, and the weekdays after it up to
  // the run date that have no data yet ("新しい取引日: 1 日。最新の取引日: ..."). Empty otherwise.
  std::string summary;
  int newTradingDays = 0;  // days in the new store newer than the previous store's newest
  int daysRead = 0;        // days read from an archive (fetched or cached)
  std::string address;     // the base address used, ending in "/"

  int FailedDays() const { return static_cast<int>(failures.size()); }
  bool StoreReplaced() const {
    return result == UpdateResult::kDone || result == UpdateResult::kDoneWithoutFailed;
  }
  // A run that allows missing days would replace the store with the days that were read.
  bool PartialStorePossible() const { return result == UpdateResult::kDaysFailed; }
};

// Status text of the day being worked on: "yyyy/mm/dd データ更新中。。".
std::string UpdateProgressText(std::chrono::year_month_day day);

// Walks the 365 calendar days that end with runDate, newest first; fetches each day's archive
// from quoteUrl (a "/" is added when missing) into the download cache in page/ unless it is there,
// unpacks its quote file and turns the quote lines into the new store. The new stock.dat, tcode.dat
// and ldate.dat are written beside the old ones and renamed into place only at the end, so on
// failure (std::runtime_error), cancellation or a kill the previous store stays whole.
//
// A day fails when its archive cannot be had or read for any reason but a definite "not found"
// (HTTP 404 or 410, no file at a file:// path); the run date's own "not found" is normal (not
// out yet). The store is replaced only when at least one day was read and no day failed, or,
// with allowMissingDays, despite failed days. Whatever was downloaded stays in the cache
// either way, and the cache is trusted only as far as it proves itself (see ReuseCachedDay in
// the source): after a kill or a power cut at any moment, the next run builds the store a
// clean run would. A past day's "not found" is remembered in the cache (kNoDataMarker) only
// once the same run got a sound archive from the same address, so a wrong address or a
// server that answers "not found" to everything leaves nothing behind; a recent weekday's
// marker is checked again (kRecheckedNotFoundDays). After kUnreachableDaysToStop days in a
// row that the server failed, the run stops (a day answered 429 or 503 counts only once the
// server's Retry-After waits, kMaxRetriesPerDay of them, are spent).
//
// The archives the days will ask for are fetched up to client.settings().connections at once
// (see QuoteFetcher); the days are still read, and the store and cache written, in the order
// above.
// Creates page/ when missing, and removes the temporaries of runs that were killed. Refuses
// a symbolic link in place of a store file, and fails the day of a cache file that is one.
// Reports one progress text per day; polls control.Cancelled() between days, during
// transfers and while reading a quote file. The address in the outcome's texts shows no
// password (UrlForDisplay). Only one run at a time may work on a data folder (a lock
// on page/update.lock); a second one fails at once.
UpdateOutcome RunUpdate(const std::filesystem::path& baseDir, const std::string& quoteUrl,
                        std::chrono::year_month_day runDate, QuoteClient& client,
                        const RunControl& control, bool allowMissingDays = false);

}  // namespace torivane
