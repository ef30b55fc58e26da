/*
 * Reads, checks and writes the 44-line result file. ResultFileLines turns a ResultFile into lines:
 * the picked stock, the day, then each ranking's rows followed by its group line. SaveResultFile
 * writes those lines atomically. LoadResultLines loads the file and throws at the first line
 * FirstDamagedResultLine rejects. ReadResultLines turns lines back into fields and recovers each
 * hit count from its rate text. A short file is read as far as it goes, and lineCount records how
 * many lines were there.
 */
#include "predict/result_file.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "base/clock_text.h"
#include "base/record.h"
#include "predict/hitrate.h"

namespace torivane {

namespace {

// Fields are in ReadRow's order: index, the two rates, the two forecasts, then the stock-list line
// whole at field 5. Hit counts are not written, because a read recovers them from the rates.
std::string RowLine(const ResultRow& r) {
  return r.stockIndex + ";;" + r.rate20 + ";;" + r.rate100 + ";;" + r.forecast20 + ";;" +
         r.forecast100 + ";;" + StockLineText(r.stock);
}

// Counts are left out here as in RowLine; ReadGroup takes them back from the rate texts.
std::string GroupLine(const GroupRow& g) { return g.forecast + ";;" + g.rate20 + ";;" + g.rate100; }

// The hit count behind a stored hit-rate text. The file keeps only the text, rounded to 15
// digits; the count is the rate times 98 / 100 to the nearest whole hit, 0 for a text that is
// not a number. The only place a count is taken back from a rate.
int StoredHits(const std::string& rateText) { return HitsOfRateText(rateText).value_or(0); }

// Everything from field 5 on is the stock-list line, so it goes to ReadStockLine as one piece.
ResultRow ReadRow(const std::string& line) {
  ResultRow row{GetField(line, 0), GetField(line, 1), GetField(line, 2),
                GetField(line, 3), GetField(line, 4), ReadStockLine(FieldsFrom(line, 5))};
  // A rate that is not a number gives 0 here rather than failing; such damage is caught by
  // FirstDamagedResultLine before a load reaches this point.
  row.hits20 = StoredHits(row.rate20);
  row.hits100 = StoredHits(row.rate100);
  return row;
}

GroupRow ReadGroup(const std::string& line) {
  GroupRow group{GetField(line, 0), GetField(line, 1), GetField(line, 2)};
  group.hits20 = StoredHits(group.rate20);
  group.hits100 = StoredHits(group.rate100);
  return group;
}

// Only the single characters '1' to '4' count, so "5", "01" or an empty text fail.
bool IsForecastText(const std::string& text) {
  return text.size() == 1 && text[0] >= '1' && text[0] <= '4';
}

// A hit-rate text as HitRateText writes it: a plain decimal from 0 to 100.
bool IsRateText(const std::string& text) {
  // A leading sign is refused before IsDecimalText whatever that accepts, so "+50" fails. The
  // range check then rejects a value such as "100.5".
  if (text.empty() || text[0] == '+' || text[0] == '-' || !IsDecimalText(text)) return false;
  const float rate = ParseNumber(text);
  return rate >= 0.0f && rate <= 100.0f;
}

// The stock-list part of the row is not checked, only the index, the rates and the forecasts.
bool RowReads(const std::string& line) {
  const ResultRow row = ReadRow(line);
  return ReadCount(row.stockIndex) && IsRateText(row.rate20) && IsRateText(row.rate100) &&
         IsForecastText(row.forecast20) && IsForecastText(row.forecast100);
}

bool GroupReads(const std::string& line) {
  const GroupRow group = ReadGroup(line);
  return IsForecastText(group.forecast) && IsRateText(group.rate20) && IsRateText(group.rate100);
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
  // The bound min(n, 22) stops at the group line or at the end of a short file, whichever comes
  // first.
  for (int i = kFirstRow20Line; i < std::min(n, kGroup20Line); ++i)
    f.ranking20.rows.push_back(ReadRow(lines[i]));
  if (n > kGroup20Line) f.ranking20.group = ReadGroup(lines[kGroup20Line]);
  for (int i = kFirstRow100Line; i < std::min(n, kGroup100Line); ++i)
    f.ranking100.rows.push_back(ReadRow(lines[i]));
  if (n > kGroup100Line) f.ranking100.group = ReadGroup(lines[kGroup100Line]);
  return read;
}

std::optional<int> FirstDamagedResultLine(const Lines& lines) {
  const int n = static_cast<int>(std::min<std::size_t>(lines.size(), kResultLineCount));
  for (int i = 1; i < n; ++i) {
    bool reads = true;
    if (i == kDayLine) {
      reads = ReadDateText(lines[i]).has_value();
    } else if (i == kGroup20Line || i == kGroup100Line) {
      reads = GroupReads(lines[i]);
    } else {
      reads = RowReads(lines[i]);
    }
    if (!reads) return i;
  }
  return std::nullopt;
}

std::string DamagedResultLineText(const std::filesystem::path& path, int index) {
  return "結果ファイル \"" + path.string() + "\" の " + std::to_string(index + 1) +
         " 行目が読めません (ファイルが壊れています)。予想計算をもう一度実行してください";
}

std::optional<Lines> LoadResultLines(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = ResultFilePath(baseDir);
  std::error_code ec;
  // exists with an error code returns false on error, so a path that cannot be examined counts as
  // no file here.
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  Lines lines = LoadLines(path);
  // The check runs before any field is read, so a caller never gets a result built from a damaged
  // line.
  if (const std::optional<int> damaged = FirstDamagedResultLine(lines)) {
    throw std::runtime_error(DamagedResultLineText(path, *damaged));
  }
  return lines;
}

std::optional<ResultFileRead> ReadResultFile(const std::filesystem::path& baseDir) {
  const std::optional<Lines> lines = LoadResultLines(baseDir);
  if (!lines) return std::nullopt;
  return ReadResultLines(*lines);
}

}  // namespace torivane
