/*
 * Turns a ResultFile into a CsvTable and then into CSV text. AddRanking appends one record per
 * ranking row and a "G" record for the group, first for the 20-day window and then for the 100-day
 * one. CsvText passes each field through CsvField and ends every line with CR LF.
 */
#include "view/result_csv.h"

#include <algorithm>
#include <cmath>

#include "base/record.h"
#include "predict/predictor.h"
#include "view/chance_texts.h"
#include "view/number_format.h"

namespace torivane {

namespace {

void AddRanking(CsvTable& table, const char* window, const ResultRanking& ranking, bool longWindow,
                const std::optional<ChanceFile>& chance) {
  auto record = [&](std::string rank, std::string code, std::string name, std::string fc, int hits,
                    const std::string& rateText, std::string aboveChance) {
    // The rate is parsed and formatted again with FormatRate, so the CSV shows the same
    // one-decimal rate as the result tab, whatever text the file held.
    table.records.push_back({window, std::move(rank), std::move(code), std::move(name),
                             std::move(fc), std::to_string(hits), FormatRate(ParseNumber(rateText)),
                             std::move(aboveChance)});
  };
  // The rank is the row's position in the file, counted from 1.
  int rank = 0;
  for (const ResultRow& row : ranking.rows) {
    record(std::to_string(++rank), row.stock.code, row.stock.name,
           longWindow ? row.forecast100 : row.forecast20, longWindow ? row.hits100 : row.hits20,
           longWindow ? row.rate100 : row.rate20, AboveChanceField(row, longWindow, chance));
  }
  const GroupRow& g = ranking.group;
  // The group row has no code, name or above-chance field, and its single forecast serves both
  // windows.
  record("G", "", "", g.forecast, longWindow ? g.hits100 : g.hits20,
         longWindow ? g.rate100 : g.rate20, "");
}

}  // namespace

CsvTable ResultCsvTable(const ResultFile& result, const std::optional<ChanceFile>& chance) {
  CsvTable table;
  table.header = {"window", "rank", "code", "name", "forecast", "hits", "rate", "above_chance"};
  AddRanking(table, "20", result.ranking20, false, chance);
  AddRanking(table, "100", result.ranking100, true, chance);
  return table;
}

std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    // An embedded quote is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvText(const CsvTable& table) {
  std::string text;
  auto line = [&](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) text += ',';
      text += CsvField(fields[i]);
    }
    text += "\r\n";
  };
  line(table.header);
  for (const auto& record : table.records) line(record);
  return text;
}

std::string ResultCsv(const ResultFile& result, const std::optional<ChanceFile>& chance) {
  return CsvText(ResultCsvTable(result, chance));
}

}  // namespace torivane
