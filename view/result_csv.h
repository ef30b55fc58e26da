// The results as a CSV table: both rankings with their group rows, one record per row of the
// result file, for spreadsheets and scripts.
//
//   window,rank,code,name,forecast,hits,rate,above_chance
//   20,1,7203,トヨタ自動車,3,68,69.4,1      a stock of the 20-day ranking
//   20,G,,,2,60,61.2,                       the group row of the 20-day ranking
//   100,1,...                               then the 100-day ranking the same way
//
// forecast is the class 1-4 of the ranking's window (the group's own forecast on the G row),
// hits the back-test hit count out of 98 behind the rate, rate the hit rate of the ranking's
// window as the result tab shows it, above_chance 1 when the hit count is above the
// best-by-chance level of the result's chance figures, 0 when not, empty without figures
// for this result and on the group rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "predict/chance_file.h"
#include "predict/result_file.h"

namespace torivane {

// The table before it becomes text: the column names and one record per ranking row, in
// file order (20-day ranking, its group, 100-day ranking, its group). New columns go at the
// end of the header and of every record.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
};
CsvTable ResultCsvTable(const ResultFile& result, const std::optional<ChanceFile>& chance);

// A field as CSV writes it: quoted, with quotes doubled, when it holds a comma, a quote, CR
// or LF; as it stands otherwise.
std::string CsvField(const std::string& field);

// The table as UTF-8 CSV text, each line (the header first) ending in CR LF, without a
// byte-order mark.
std::string CsvText(const CsvTable& table);

// CsvText(ResultCsvTable(result, chance)).
std::string ResultCsv(const ResultFile& result,
                      const std::optional<ChanceFile>& chance = std::nullopt);

// The byte-order mark a CSV file starts with so that spreadsheet programs read it as UTF-8.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

}  // namespace torivane
