// The market scan run behind the scan tab's button and `torivane-cli scan`: the store loaded,
// every stock with a full history scanned, the outcome kept in cscan.dat.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/market_scan.h"
#include "predict/scan_file.h"
#include "store/stock_list.h"

namespace torivane {

// The seed of a scan's rotations: FNV-1a of "scan\nyyyy/mm/dd" (the store's newest day).
uint64_t ScanSeed(const std::string& newestDay);

enum class ScanStatus { kDone, kCancelled };

struct ScanOutcome {
  ScanStatus status = ScanStatus::kCancelled;
  std::optional<ScanFile> scan;  // set when kDone
};

// The whole scan: loads the store, tests every stock with a full history for a leader
// (ScanLeads), scans its forecasters (ScanMarket) with the count n / N and its text
// "市場スキャン中 n / N", writes cscan.dat. `rotations` are the chance level's (0: ScanRotations
// of the stocks with a full history). Throws
// std::runtime_error with a text for the user when the day list is empty, the store holds
// fewer than 21 stocks, or the file cannot be written. A cancelled scan writes nothing.
ScanOutcome RunMarketScan(const std::filesystem::path& baseDir, const StockList& stocks,
                          const Lines& days, const RunControl& control, int rotations = 0);

}  // namespace torivane
