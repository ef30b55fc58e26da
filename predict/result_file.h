// The result file cresult.dat: the picked stock, the newest trading day, then for each
// learning window (20 and 100 days) the 20 best forecasting stocks and the group row.
// The one reader and writer of that format; every field keeps the text the file holds, and
// beside each hit-rate text the hit count (out of 98) behind it. Stock-list lines (line 0,
// and each ranking row after its fifth ";;") are carried whole.
//
//   line 0       CODE;;NAME                          the picked stock's stock-list line
//   line 1       yyyy/mm/dd                          the newest trading day of the store
//   lines 2-21   INDEX;;RATE20;;RATE100;;F20;;F100;;CODE;;NAME   20-day ranking, best first
//   line 22      FORECAST;;RATE20;;RATE100           group of the 20-day ranking
//   lines 23-42  as lines 2-21                       100-day ranking
//   line 43      as line 22                          group of the 100-day ranking
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "store/stock_list.h"

namespace torivane {

inline constexpr int kRankingRows = 20;  // forecasting stocks per ranking
// Line numbers of the result file.
inline constexpr int kPickedLine = 0;
inline constexpr int kDayLine = 1;
inline constexpr int kFirstRow20Line = 2;
inline constexpr int kGroup20Line = kFirstRow20Line + kRankingRows;    // 22
inline constexpr int kFirstRow100Line = kGroup20Line + 1;              // 23
inline constexpr int kGroup100Line = kFirstRow100Line + kRankingRows;  // 43
inline constexpr int kResultLineCount = kGroup100Line + 1;             // 44, a whole file

// One forecasting stock of a ranking: its stock index, hit-rate texts and forecast classes
// of both windows, and its stock-list entry (the rest of the row, whole). hits20 and hits100
// are the back-test hit counts behind rate20 and rate100: a run sets them from its counts, a
// read recovers them from the texts (HitsOfRateText).
struct ResultRow {
  std::string stockIndex, rate20, rate100, forecast20, forecast100;
  StockEntry stock;
  int hits20 = 0, hits100 = 0;
  bool operator==(const ResultRow&) const = default;
};

// The group forecast of a ranking's 20 stocks: the forecast class of the ranking's window
// and the group's hit-rate texts of both windows, with their hit counts as in ResultRow.
struct GroupRow {
  std::string forecast, rate20, rate100;
  int hits20 = 0, hits100 = 0;
  bool operator==(const GroupRow&) const = default;
};

struct ResultRanking {
  std::vector<ResultRow> rows;  // kRankingRows in a whole file
  GroupRow group;
  bool operator==(const ResultRanking&) const = default;
};

struct ResultFile {
  StockEntry picked;
  std::string newestDay;
  ResultRanking ranking20, ranking100;
  bool operator==(const ResultFile&) const = default;
};

// What a read found: the fields of the lines present (the others empty) and how many
// lines the file held, so that a caller can tell a short file from a whole one.
struct ResultFileRead {
  ResultFile file;
  int lineCount = 0;
};

// Path of the result file under the data folder.
std::filesystem::path ResultFilePath(const std::filesystem::path& baseDir);

// The 44 lines of a result. REQUIRES: both rankings hold kRankingRows rows.
Lines ResultFileLines(const ResultFile& result);
// Replaces baseDir/cresult.dat atomically: a failed save leaves the previous file whole and
// throws std::runtime_error.
void SaveResultFile(const std::filesystem::path& baseDir, const ResultFile& result);

// The fields of loaded lines; lines past the 44th are ignored.
ResultFileRead ReadResultLines(const Lines& lines);
// The index of the first of the (up to 44) lines whose fields are not what a prediction run
// writes there: line 1 no "yyyy/mm/dd" date, a ranking row without a stock index, hit-rate
// texts of 0 to 100 and forecast classes 1 to 4, a group line without its class and rates.
// nullopt when every line present reads. (Codes and names are the stock list's, unchecked.)
std::optional<int> FirstDamagedResultLine(const Lines& lines);
// The lines of baseDir/cresult.dat; nullopt when there is no file. Throws std::runtime_error
// naming the file when it exists but cannot be read, or a line is damaged
// (FirstDamagedResultLine).
std::optional<Lines> LoadResultLines(const std::filesystem::path& baseDir);
// ReadResultLines of LoadResultLines.
std::optional<ResultFileRead> ReadResultFile(const std::filesystem::path& baseDir);
// The error of a damaged line (0-based `index`) of `path`, suggesting a new prediction.
std::string DamagedResultLineText(const std::filesystem::path& path, int index);

}  // namespace torivane
