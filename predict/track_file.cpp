/*
 * Writes and reads the track record as text lines. TrackFileLines builds a four-line head (code,
 * newest day, result hash, then row count and store days) followed by the 20-day rows and then the
 * 100-day rows. ReadTrackLines parses the same layout and rejects the whole record if any field
 * fails. RowLine and ReadRow write and parse single rows. SaveTrackFile writes ctrack.dat, and
 * ReadMatchingTrackFile hands this reader to ReadMatchingFileOfResult.
 */
#include "predict/track_file.h"

#include "base/record.h"
#include "predict/chance_file.h"
#include "predict/result_file.h"

namespace torivane {

namespace {

constexpr int kHeadLines = 4;
constexpr int kRowFields = 4;  // fields before the stock-list line

// std::to_string widens the uint8_t classes to int, so class 3 is written as the digit "3", which
// ClassField reads back.
std::string RowLine(const TrackRow& r) {
  return r.day + ";;" + std::to_string(r.topForecast) + ";;" + std::to_string(r.groupForecast) +
         ";;" + std::to_string(r.actualClass) + ";;" + StockLineText(r.top);
}

// A class field: one digit from `low` to 4; nullopt otherwise.
std::optional<uint8_t> ClassField(const std::string& text, char low) {
  // Only a single character passes: "10" or "" give nullopt. Forecasts use low '1' and the actual
  // class uses '0', since a class of 0 is possible.
  if (text.size() != 1 || text[0] < low || text[0] > '4') return std::nullopt;
  return static_cast<uint8_t>(text[0] - '0');
}

std::optional<TrackRow> ReadRow(const std::string& line) {
  const std::optional<uint8_t> topForecast = ClassField(GetField(line, 1), '1');
  const std::optional<uint8_t> groupForecast = ClassField(GetField(line, 2), '1');
  const std::optional<uint8_t> actualClass = ClassField(GetField(line, 3), '0');
  if (!topForecast || !groupForecast || !actualClass) return std::nullopt;
  TrackRow r{GetField(line, 0), *topForecast, *groupForecast, *actualClass, {}};
  // The stock-list line is the rest of the line after the fourth separator.
  size_t at = 0;
  // Skipping exactly four separators keeps the stock-list line whole, although it holds ";;"
  // itself (CODE;;NAME).
  for (int i = 0; i < kRowFields; ++i) {
    at = line.find(";;", at);
    if (at == std::string::npos) return std::nullopt;
    at += 2;
  }
  r.top = ReadStockLine(std::string_view(line).substr(at));
  return r;
}

}  // namespace

std::filesystem::path TrackFilePath(const std::filesystem::path& baseDir) {
  return baseDir / "ctrack.dat";
}

Lines TrackFileLines(const TrackFile& track) {
  Lines lines{track.code, track.newestDay, ResultHashText(track.resultHash),
              std::to_string(track.rows20.size()) + ";;" + std::to_string(track.storeDays)};
  for (const TrackRow& r : track.rows20) lines.push_back(RowLine(r));
  for (const TrackRow& r : track.rows100) lines.push_back(RowLine(r));
  return lines;
}

std::optional<TrackFile> ReadTrackLines(const Lines& lines) {
  if (lines.size() < kHeadLines) return std::nullopt;
  TrackFile track;
  track.code = lines[0];
  track.newestDay = lines[1];
  const std::optional<uint64_t> hash = ReadResultHash(lines[2]);
  const std::optional<int> days = ReadCount(GetField(lines[3], 0));
  const std::optional<int> storeDays = ReadCount(GetField(lines[3], 1));
  if (!hash || !days || !storeDays) return std::nullopt;
  if (lines.size() < kHeadLines + 2 * static_cast<size_t>(*days)) return std::nullopt;
  track.resultHash = *hash;
  track.storeDays = *storeDays;
  for (int i = 0; i < 2 * *days; ++i) {
    std::optional<TrackRow> row = ReadRow(lines[kHeadLines + i]);
    if (!row) return std::nullopt;
    (i < *days ? track.rows20 : track.rows100).push_back(std::move(*row));
  }
  return track;
}

void SaveTrackFile(const std::filesystem::path& baseDir, const TrackFile& track) {
  SaveLinesAtomic(TrackFilePath(baseDir), TrackFileLines(track));
}

std::optional<TrackFile> ReadMatchingTrackFile(const std::filesystem::path& baseDir) {
  return ReadMatchingFileOfResult(baseDir, TrackFilePath(baseDir), &ReadTrackLines);
}

}  // namespace torivane
