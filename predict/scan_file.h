// The last market scan, kept in cscan.dat in the data folder. The one reader and writer of
// that format.
//
//   line 0    yyyy/mm/dd                 the newest trading day of the scanned store
//   line 1    ROTATIONS;;STOCKS          rotations of the chance test; stocks in the store
//   line 2..  one line per scanned stock, in the scan's order (best first):
//             CODE;;NAME;;W20;;W100 where each window W is
//             BEST_CODE;;BEST_NAME;;HITS;;CHANCE;;GROUP_FORECAST;;GROUP_HITS
//             (hit counts out of 98; CHANCE is the best-by-chance level; an empty BEST_CODE
//             when the stock had no candidate)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "predict/market_scan.h"
#include "store/stock_list.h"

namespace torivane {

struct ScanWindow {
  std::string bestCode, bestName;
  int hits = 0;
  int chance = 0;
  int groupForecast = 1;
  int groupHits = 0;
  // The best forecaster beats chance: its hits strictly above the best-by-chance level.
  bool Above() const { return !bestCode.empty() && hits > chance; }
  bool operator==(const ScanWindow&) const = default;
};

struct ScanFileRow {
  std::string code, name;
  ScanWindow w20, w100;
  bool operator==(const ScanFileRow&) const = default;
};

struct ScanFile {
  std::string newestDay;
  int rotations = 0;
  int stockCount = 0;
  std::vector<ScanFileRow> rows;
  bool operator==(const ScanFile&) const = default;
};

std::filesystem::path ScanFilePath(const std::filesystem::path& baseDir);

// The rows of a scan with the stock list's codes and names, in the scan's order.
ScanFile MakeScanFile(const std::vector<ScanRow>& rows, const StockList& stocks,
                      const std::string& newestDay, int rotations);

Lines ScanFileLines(const ScanFile& scan);
// nullopt when the lines are not a scan file (a malformed stock line makes the whole file
// unreadable rather than showing part of it).
std::optional<ScanFile> ReadScanLines(const Lines& lines);

// Replaces baseDir/cscan.dat atomically; throws std::runtime_error when it cannot.
void SaveScanFile(const std::filesystem::path& baseDir, const ScanFile& scan);
// baseDir/cscan.dat; nullopt when there is none. Throws std::runtime_error when the file
// exists but cannot be read or is malformed.
std::optional<ScanFile> ReadScanFile(const std::filesystem::path& baseDir);

// The seed of a scan's rotations: FNV-1a of "scan\nyyyy/mm/dd" (the store's newest day).
uint64_t ScanSeed(const std::string& newestDay);

enum class ScanStatus { kDone, kCancelled };

struct ScanOutcome {
  ScanStatus status = ScanStatus::kCancelled;
  std::optional<ScanFile> scan;  // set when kDone
};

// The whole scan: loads the store, scans every stock with a full history (ScanMarket) with
// the count n / N and its text "市場スキャン中 n / N", writes cscan.dat. Throws
// std::runtime_error with a text for the user when the day list is empty, the store holds
// fewer than 21 stocks, or the file cannot be written. A cancelled scan writes nothing.
ScanOutcome RunMarketScan(const std::filesystem::path& baseDir, const StockList& stocks,
                          const Lines& days, const RunControl& control,
                          int rotations = kScanRotations);

}  // namespace torivane
