// The results as a CSV table: both rankings with their group rows, one record per row of the
// result file, for spreadsheets and scripts.
//
//   window,rank,code,name,forecast,hits,rate
//   20,1,7203,トヨタ自動車,3,68,69.4        a stock of the 20-day ranking
//   20,G,,,2,60,61.2                        the group row of the 20-day ranking
//   100,1,...                               then the 100-day ranking the same way
//
// forecast is the class 1-4 of the ranking's window (the group's own forecast on the G row),
// hits the back-test hit count out of 98 behind the rate, rate the hit rate of the ranking's
// window as the result tab shows it.
#pragma once

#include <string>
#include <vector>

#include "predict/result_file.h"

namespace torivane {

// Back-test days behind a hit rate: hits = rate * kCsvBackTestDays / 100, rounded.
inline constexpr int kCsvBackTestDays = 98;

// The table before it becomes text: the column names and one record per ranking row, in
// file order (20-day ranking, its group, 100-day ranking, its group). New columns go at the
// end of the header and of every record.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
};
CsvTable ResultCsvTable(const ResultFile& result);

// The number of hits out of 98 behind a hit-rate text, 0 to 98 (0 for a text that is not a
// number).
int HitsFromRateText(const std::string& rateText);

// A field as CSV writes it: quoted, with quotes doubled, when it holds a comma, a quote, CR
// or LF; as it stands otherwise.
std::string CsvField(const std::string& field);

// The table as UTF-8 CSV text, each line (the header first) ending in CR LF, without a
// byte-order mark.
std::string CsvText(const CsvTable& table);

// CsvText(ResultCsvTable(result)).
std::string ResultCsv(const ResultFile& result);

// The byte-order mark a CSV file starts with so that spreadsheet programs read it as UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace torivane
