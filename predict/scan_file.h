// The last market scan, kept in cscan.dat in the data folder. The one reader and writer of
// that format.
//
//   line 0    yyyy/mm/dd                 the newest trading day of the scanned store
//   line 1    ROTATIONS;;STOCKS;;TESTED;;EXPECTED;;LEAD_ROTATIONS;;GENERATION
//             rotations of the chance level; stocks in the store; stocks the lead test
//             tested; marks expected by chance; rotations of the lead test's null; the
//             store's generation (store/store_stamp.h; 0 or missing: a store without a stamp)
//   line 2..  one line per scanned stock, in the scan's order (marked first):
//             CODE;;NAME;;W20;;W100;;MARK;;LEADER_CODE;;LEADER_NAME;;Q;;THIN;;SIGN where each
//             window W is BEST_CODE;;BEST_NAME;;HITS;;CHANCE;;GROUP_FORECAST;;GROUP_HITS
//             (hit counts out of 98; CHANCE is the best-by-chance level; an empty BEST_CODE
//             when the stock had no candidate); MARK 1 when the stock is marked as led
//             (market-wide false discovery rate), the leader found (empty when the stock
//             was neither tested nor flagged), the q-value (empty when not tested), THIN 1
//             when the stock looks led only through its stale prices, SIGN the lead's
//             direction (1: the stock moves with its leader's change of the day before, -1:
//             against it; empty when no leader is named). SIGN came last, after the other
//             fields, so a reader that knows only those reads such files too; a file
//             without it is read with the direction unknown.
// A file of the earlier layout (line 1 with two fields, no lead test) is read as stale: the
// reader says so and a new scan replaces it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/textfile.h"
#include "predict/lead_scan.h"
#include "predict/market_scan.h"
#include "store/stock_list.h"

namespace torivane {

struct ScanWindow {
  std::string bestCode, bestName;
  int hits = 0;
  int chance = 0;
  int groupForecast = 1;
  int groupHits = 0;
  bool operator==(const ScanWindow&) const = default;
};

struct ScanFileRow {
  std::string code, name;
  ScanWindow w20, w100;
  bool marked = false;                 // led by another, at the market-wide false discovery rate
  std::string leaderCode, leaderName;  // the strongest lead found (empty: not tested)
  std::optional<double> q;             // its q-value (none: not tested)
  bool thin = false;                   // looks led only through stale prices
  int leadSign = 0;                    // 1 with its leader, -1 against, 0 none or unknown
  bool operator==(const ScanFileRow&) const = default;
};

struct ScanFile {
  std::string newestDay;
  int rotations = 0;
  int stockCount = 0;
  int tested = 0;               // stocks the lead test tested
  double expectedByChance = 0;  // marks expected by chance alone
  int leadRotations = 0;
  uint64_t generation = 0;
  std::vector<ScanFileRow> rows;
  bool operator==(const ScanFile&) const = default;
};

std::filesystem::path ScanFilePath(const std::filesystem::path& baseDir);

// The rows of a scan with the stock list's codes and names and the lead test's findings
// (leads: one row per stock of the store), in the scan's order: marked stocks first, then
// by rising q-value, untested stocks last, equals in the order of `rows`.
ScanFile MakeScanFile(const std::vector<ScanRow>& rows, const LeadScan& leads,
                      const StockList& stocks, const std::string& newestDay, int rotations);

// The q-value as the file keeps it (six significant digits).
std::string QValueText(double q);

Lines ScanFileLines(const ScanFile& scan);
// nullopt when the lines are not a scan file (a malformed stock line makes the whole file
// unreadable rather than showing part of it). `earlier`, when given, is set when the lines
// are a scan file of the earlier layout (then nullopt too).
std::optional<ScanFile> ReadScanLines(const Lines& lines, bool* earlier = nullptr);

// Replaces baseDir/cscan.dat atomically; throws std::runtime_error when it cannot.
void SaveScanFile(const std::filesystem::path& baseDir, const ScanFile& scan);
// baseDir/cscan.dat; nullopt when there is none. Throws std::runtime_error when the file
// exists but cannot be read, is malformed or is of the earlier layout (with a text that
// asks for a new scan).
std::optional<ScanFile> ReadScanFile(const std::filesystem::path& baseDir);

}  // namespace torivane
