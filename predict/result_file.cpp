#include "predict/result_file.h"

#include <system_error>

#include "base/record.h"

namespace torivane {

namespace {

std::string RowLine(const ResultRow& r) {
  return r.stockIndex + ";;" + r.rate20 + ";;" + r.rate100 + ";;" + r.forecast20 + ";;" +
         r.forecast100 + ";;" + StockLineText(r.stock);
}

std::string GroupLine(const GroupRow& g) { return g.forecast + ";;" + g.rate20 + ";;" + g.rate100; }

ResultRow ReadRow(const std::string& line) {
  return {GetField(line, 0), GetField(line, 1), GetField(line, 2),
          GetField(line, 3), GetField(line, 4), ReadStockLine(FieldsFrom(line, 5))};
}

GroupRow ReadGroup(const std::string& line) {
  return {GetField(line, 0), GetField(line, 1), GetField(line, 2)};
}

}  // namespace

std::filesystem::path ResultFilePath(const std::filesystem::path& baseDir) {
  return baseDir / "cresult.dat";
}

Lines ResultFileLines(const ResultFile& result) {
  Lines lines;
  lines.reserve(kResultLineCount);
  lines.push_back(StockLineText(result.picked));
  lines.push_back(result.newestDay);
  for (const ResultRanking* ranking : {&result.ranking20, &result.ranking100}) {
    for (const ResultRow& row : ranking->rows) lines.push_back(RowLine(row));
    lines.push_back(GroupLine(ranking->group));
  }
  return lines;
}

void SaveResultFile(const std::filesystem::path& baseDir, const ResultFile& result) {
  SaveLinesAtomic(ResultFilePath(baseDir), ResultFileLines(result));
}

ResultFileRead ReadResultLines(const Lines& lines) {
  ResultFileRead read;
  const int n = static_cast<int>(std::min<std::size_t>(lines.size(), kResultLineCount));
  read.lineCount = n;
  ResultFile& f = read.file;
  if (n > kPickedLine) f.picked = ReadStockLine(lines[kPickedLine]);
  if (n > kDayLine) f.newestDay = lines[kDayLine];
  for (int i = kFirstRow20Line; i < std::min(n, kGroup20Line); ++i)
    f.ranking20.rows.push_back(ReadRow(lines[i]));
  if (n > kGroup20Line) f.ranking20.group = ReadGroup(lines[kGroup20Line]);
  for (int i = kFirstRow100Line; i < std::min(n, kGroup100Line); ++i)
    f.ranking100.rows.push_back(ReadRow(lines[i]));
  if (n > kGroup100Line) f.ranking100.group = ReadGroup(lines[kGroup100Line]);
  return read;
}

std::optional<ResultFileRead> ReadResultFile(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = ResultFilePath(baseDir);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return ReadResultLines(LoadLines(path));
}

}  // namespace torivane
