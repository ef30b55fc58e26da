// The market scan as the scan tab and the command-line tool show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "predict/scan_file.h"

namespace torivane {

// One cell of the scan table: its text and the number it sorts by (text order when the
// column has no number).
struct ScanCell {
  std::string text;
  double sortKey = 0;
  bool numeric = true;
};

// Column titles of the scan table; the column of the 100-day best hit count above the
// chance level, and the column of the q-value, which the table is first sorted by (rising).
std::vector<std::string> ScanColumnTitles();
inline constexpr int kScanExcessColumn = 8;
inline constexpr int kScanQColumn = 4;

// The mark of a scanned stock: "○" when it is marked as led, "売買が少ない" when its stale
// prices alone would have marked it (the scan cannot tell whether it is led), else empty.
std::string ScanMarkText(const ScanFileRow& row);

// A q-value as the table shows it: four decimals, "0.0001未満" below that, empty when the
// stock was not tested.
std::string ScanQText(const ScanFileRow& row);

// The cells of one row, one per title.
std::vector<ScanCell> ScanRowCells(const ScanFileRow& row);

// "62 回 (63.3%)": a hit count out of 98 with its rate.
std::string ScanHitsText(int hits);

// The line above the table: the newest day, the stocks scanned, how many are marked and how
// many marks chance alone would give, the thinly traded ones flagged, and the rotations.
std::string ScanSummaryText(const ScanFile& scan);

// CSV: the header, then one line per stock and window (20 then 100) for the first `top`
// stocks of the scan (all when top < 0). Fields with a comma, quote or line break are quoted.
// above_chance is the stock's mark (the same in both windows); leader_code is given for
// marked and flagged stocks, q_value for every tested stock, lead_sign (last) 1 when the
// stock moves with its leader's change of the day before, -1 against it, empty where no
// leader is named (or the scan file does not know the direction).
// The lines carry no line ends; written out they end in CR LF like the result CSV.
std::vector<std::string> ScanCsvLines(const ScanFile& scan, int top);

// The readable table: the summary, a title line, then one line per stock and window, columns
// aligned by their width on a terminal.
std::vector<std::string> ScanTableLines(const ScanFile& scan, int top);

// The note beside a saved scan when the store was replaced after it (the scan file's and
// the store's generations differ); empty otherwise, also when either is unknown (0: a scan
// file or a store from before generations were kept).
std::string ScanStaleText(const ScanFile& scan, uint64_t storeGeneration);

}  // namespace torivane
