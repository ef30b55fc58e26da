// The walk-forward track record of a prediction run, kept in ctrack.dat beside cresult.dat.
// The one reader and writer of that format.
//
//   line 0   CODE                        the picked stock's code
//   line 1   yyyy/mm/dd                  the newest trading day of the store
//   line 2   HASH                        16 hex digits: ResultLinesHash of cresult.dat
//   line 3   DAYS;;STORE_DAYS            forecast days in the record, trading days of the store
//   then DAYS lines for the 20-day list and DAYS lines for the 100-day list, newest forecast
//   day first, each
//            DAY;;TOP;;GROUP;;ACTUAL;;CODE;;NAME
//   DAY the forecast day as the day list holds it; TOP the forecast (class 1-4) of the
//   list's first row and GROUP its group forecast, both from a prediction run on the store
//   without that day and the days after it; ACTUAL the picked stock's move class that day;
//   CODE;;NAME the first row's stock-list line.
//
// The first three lines tie the record to one result, as those of the chance file do: a
// record whose code, day or hash differ from the result file in the folder is stale and
// never shown with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane {

// Forecast days a record covers when the store is long enough.
inline constexpr int kTrackDays = 40;

// One forecast day of one list: the day as the file holds it, the classes as numbers.
struct TrackRow {
  std::string day;            // the forecast day, "yyyy/mm/dd" as in the day list
  uint8_t topForecast = 1;    // 1..4
  uint8_t groupForecast = 1;  // 1..4
  uint8_t actualClass = 0;    // 0..4, the picked stock's class of that day
  StockEntry top;             // the list's first row on that day
  bool operator==(const TrackRow&) const = default;
};

struct TrackFile {
  std::string code;       // the picked stock's code as the result file holds it
  std::string newestDay;  // as the result file holds it
  uint64_t resultHash = 0;
  int storeDays = 0;              // trading days of the store the record comes from
  std::vector<TrackRow> rows20;   // 20-day list, newest forecast day first
  std::vector<TrackRow> rows100;  // 100-day list, the same days
  bool operator==(const TrackFile&) const = default;
};

// Path of the record under the data folder.
std::filesystem::path TrackFilePath(const std::filesystem::path& baseDir);

// REQUIRES: rows20 and rows100 hold the same number of rows.
Lines TrackFileLines(const TrackFile& track);
// nullopt when the lines are not a whole record.
std::optional<TrackFile> ReadTrackLines(const Lines& lines);

// Replaces baseDir/ctrack.dat atomically; throws std::runtime_error when it cannot.
void SaveTrackFile(const std::filesystem::path& baseDir, const TrackFile& track);

// The name of the record in the texts that say it cannot be read.
inline constexpr char kTrackFileName[] = "実績ファイル";

// The record of the folder when it belongs to the result file of the folder; nullopt when
// either file is missing, malformed or unreadable, or the record is stale.
std::optional<TrackFile> ReadMatchingTrackFile(const std::filesystem::path& baseDir);

}  // namespace torivane
