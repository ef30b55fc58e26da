// The days of a data update: each day's names and plan, made once; the data folder made ready;
// the fetches planned; what the cache holds of a day, read ahead on other threads; and a day
// fetched from the server. RunUpdate (update_run.h) composes these steps.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/job_queue.h"
#include "update/quote_archive.h"
#include "update/quote_fetcher.h"

namespace torivane {

// kAskServer: the cache cannot tell what the day holds; the server is asked.
enum class DayState { kNoData, kNotFound, kFailed, kCancelled, kData, kAskServer };

// What the day loop decides about a day before its archive is fetched or reused.
struct DayPlan {
  bool isRunDate = false;   // the run date's archive may simply not be out yet
  bool trustMarker = true;  // a "no data" marker in the cache is believed (else asked again)
};

struct DayResult {
  DayState state = DayState::kNoData;
  std::string cause;          // kFailed: why, in Japanese
  bool serverFailed = false;  // the server failed us when asked (see FetchResult)
  bool loginRefused = false;  // the server refused the login (see FetchResult)
  bool provenSource = false;  // a sound archive came from the server in this run
  bool asked = false;         // the server was asked for the archive
  // kData: the quote file's bytes as checked or unpacked, when they were few enough to keep
  // in memory (else its lines are read from the file).
  std::optional<std::string> quoteBytes;
};

// A failed day (kFailed) and why.
DayResult DayFailed(std::string cause, bool asked);

// The day `offset` calendar days before the run date.
std::chrono::year_month_day DayBefore(std::chrono::year_month_day runDate, int offset);

// One calendar day of a run: its date, its cache files and archive address, and how far its
// cache is trusted. Built once per day (PlanRunDays); every step takes the day from there.
struct RunDay {
  int offset = 0;  // calendar days before the run date (0: the run date)
  std::chrono::year_month_day date;
  std::string dateText;  // "yyyy/mm/dd"
  DayNames names;
  DayPlan plan;
};

// The days of a run, newest first: the kUpdateCalendarDays calendar days that end with
// runDate. A recent weekday's "no data" marker is checked again (an archive may come late:
// published late, a mirror still catching up); weekends and older days keep theirs.
// REQUIRES: baseUrl ends in "/".
std::vector<RunDay> PlanRunDays(const std::filesystem::path& baseDir, const std::string& baseUrl,
                                std::chrono::year_month_day runDate);

// Makes the data folder ready for a run and keeps other runs out while the returned lock
// lives: creates page/ when missing, takes the update lock, refuses a link in place of a store
// file (the store is never written through one), and clears what a killed run left.
// Throws std::runtime_error naming the folder or file.
FolderLock PrepareDataFolder(const std::filesystem::path& baseDir);

// The archives the days will ask the server for, in the days' order, so they can be fetched
// several at once while the days are read in order: those the cache lacks (missing or empty),
// and markers not believed. A cached archive found torn is asked for when its day comes.
std::vector<FetchJob> PlanFetches(const std::vector<RunDay>& days);

// What the cache holds of a day: its quote file, taken from the cached archive and quote
// file when they are whole (unpacking the archive again when the quote file is not),
// a believed "no data" marker, or a cache entry that is no regular file; kAskServer when
// the server has to be asked (FetchDay). Works on this day's cache files only and never asks
// the server, so days may be prepared in any order or side by side, on any thread.
//
// The cache never stands for more than it proves: a missing or empty archive file is a day
// not yet known (a crash may leave a file empty) and is fetched; a short one (1 to 9 bytes)
// is a "no data" marker, believed when plan.trustMarker; a cached archive counts only when
// it reads as a ZIP archive with the day's entry (else it is fetched again), its quote file
// only when it has the entry's size and checksum (else it is unpacked again).
DayResult ReuseCachedDay(const DayNames& names, const DayPlan& plan);

// Removes a day's cached archive and quote file (what is not there is no failure).
void RemoveDayFiles(const DayNames& names);

// Fetches the day's archive through `fetcher` (which may have it on its way already, see
// PlanFetches) and unpacks it, for a day ReuseCachedDay found nothing to reuse of. A past
// day the server has no archive for is kNotFound; whether that is remembered is the
// caller's decision. The run date's "not found" is kNoData and never remembered.
DayResult FetchDay(const DayNames& names, const DayPlan& plan, QuoteFetcher& fetcher);

// The cache of the next days, read while the day loop reads a day's lines: unpacking takes
// most of a run from the cache, and days never share cache files. Days whose cache holds an
// archive to check or unpack are read on the read-ahead's threads; the others (a marker,
// nothing yet) take a look or two, done on the loop's thread when their turn comes. Never
// asks the server. Destroying it waits for the jobs under way (one day's archive each) and
// drops the rest.
class CacheReadAhead {
 public:
  // `days` must outlive the read-ahead. `cores`: the cores to keep busy (two days queued a
  // core, and a thread a core besides the caller's, up to four).
  CacheReadAhead(const std::vector<RunDay>& days, unsigned cores);

  // What the cache holds of `day` (ReuseCachedDay). The days are taken in the order of the
  // list. While the day is not ready, the calling thread unpacks the days after it.
  DayResult Take(const RunDay& day);

 private:
  // Queues the days up to the read-ahead's reach; what a day needs is decided when it is
  // queued (an empty future: done on the caller's thread).
  void Queue();

  const std::vector<RunDay>& days_;
  const int depth_;  // days queued ahead
  JobQueue readers_;
  std::deque<std::future<DayResult>> queued_;
  size_t next_ = 0;  // the first day not yet queued
};

}  // namespace torivane
