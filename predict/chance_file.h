// The chance figures of a prediction run, kept in cchance.dat beside cresult.dat. The one
// reader and writer of that format.
//
//   line 0   CODE                                  the picked stock's code
//   line 1   yyyy/mm/dd                            the newest trading day of the store
//   line 2   HASH                                  16 hex digits: ResultLinesHash of cresult.dat
//   line 3   ROTATIONS                             rotations the figures come from
//   line 4   BEST;;TWENTIETH;;GROUP                20-day window, hit counts out of 98
//   line 5   BEST;;TWENTIETH;;GROUP                100-day window
//   line 6   GENERATION                            the store's generation (store/store_stamp.h)
//                                                  the figures come from; 0: a store without
//                                                  a stamp. Files without this line read as 0.
//
// The first three lines tie the figures to one result: a chance file whose code, day or
// hash differ from the result file in the folder is stale and never shown with it.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/textfile.h"
#include "predict/chance_level.h"
#include "predict/result_file.h"

namespace torivane {

struct ChanceFile {
  std::string code;       // the picked stock's code as the result file holds it
  std::string newestDay;  // as the result file holds it
  uint64_t resultHash = 0;
  ChanceLevel level;
  uint64_t generation = 0;
  bool operator==(const ChanceFile& o) const;
};

// FNV-1a (64 bits) of `text`; the same on every platform.
uint64_t Fnv1a64(std::string_view text, uint64_t hash = 0xCBF29CE484222325ULL);

// The seed of a run's rotations: FNV-1a of "CODE\nyyyy/mm/dd" (the picked code and the
// newest day as the result file holds them), so the same store gives the same figures.
uint64_t ChanceSeed(const std::string& code, const std::string& newestDay);

// FNV-1a of the result file's lines, each followed by "\n" (the text in memory, not the
// bytes on disk, so it does not depend on the file's encoding).
uint64_t ResultLinesHash(const Lines& resultLines);

// The hash as the chance and record files keep it: 16 lower-case hex digits.
std::string ResultHashText(uint64_t hash);
// Reads a hash kept that way; nullopt unless the text is 16 lower-case hex digits.
std::optional<uint64_t> ReadResultHash(const std::string& text);

// Whether `resultLines` begin with a whole result file of the stock `code` up to `newestDay`
// whose ResultLinesHash is `hash`: the test that a chance or record file belongs to it.
bool ResultLinesMatch(const Lines& resultLines, const std::string& code,
                      const std::string& newestDay, uint64_t hash);

// A file of a result (its chance figures or its record) read beside the result's lines:
// `file` when it belongs to them, or `damage` saying why it cannot be shown with them. Both
// empty when the file is missing or stale.
template <typename File>
struct FileOfResult {
  std::optional<File> file;
  std::optional<std::string> damage;
};

// Reads the file at `path` with `read` and checks it against `resultLines`, the lines of a
// whole result file (ResultLinesMatch with the file's code, newestDay and resultHash). A file
// that cannot be loaded, or whose lines `read` does not accept, is damaged, "NAME \"PATH\"
// が読めません (CAUSE)", unless its first three lines show that it belongs to another result:
// a stale file is merely not shown.
template <typename File>
FileOfResult<File> ReadFileOfResult(const Lines& resultLines, const std::filesystem::path& path,
                                    const std::string& name,
                                    std::optional<File> (*read)(const Lines&)) {
  FileOfResult<File> out;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return out;
  const std::string head = name + " \"" + path.string() + "\" が読めません (";
  Lines lines;
  try {
    lines = LoadLines(path);
  } catch (const std::exception& e) {
    out.damage = head + e.what() + ")";
    return out;
  }
  if (std::optional<File> file = read(lines)) {
    if (ResultLinesMatch(resultLines, file->code, file->newestDay, file->resultHash))
      out.file = std::move(file);
    return out;
  }
  if (lines.size() >= 3) {
    const std::optional<uint64_t> hash = ReadResultHash(lines[2]);
    if (hash && !ResultLinesMatch(resultLines, lines[0], lines[1], *hash)) return out;
  }
  out.damage = head + "ファイルが壊れています)";
  return out;
}

// The file at `path` when it belongs to the result file of the folder; nullopt when either
// file is missing, malformed or unreadable, or the file is stale.
template <typename File>
std::optional<File> ReadMatchingFileOfResult(const std::filesystem::path& baseDir,
                                             const std::filesystem::path& path,
                                             std::optional<File> (*read)(const Lines&)) {
  try {
    return ReadFileOfResult(LoadLinesIfExists(ResultFilePath(baseDir)), path, "", read).file;
  } catch (const std::exception&) {
    return std::nullopt;  // figures or a record that cannot be read are not shown
  }
}

// Path of the chance file under the data folder.
std::filesystem::path ChanceFilePath(const std::filesystem::path& baseDir);

Lines ChanceFileLines(const ChanceFile& chance);
// nullopt when the lines are not a whole chance file.
std::optional<ChanceFile> ReadChanceLines(const Lines& lines);

// Replaces baseDir/cchance.dat atomically; throws std::runtime_error when it cannot.
void SaveChanceFile(const std::filesystem::path& baseDir, const ChanceFile& chance);

// The name of the chance file in the texts that say it cannot be read.
inline constexpr char kChanceFileName[] = "偶然水準ファイル";

// The chance file of the folder when it belongs to the result file of the folder (same
// code, day and hash); nullopt when either file is missing, malformed or unreadable, or
// the chance file is stale.
std::optional<ChanceFile> ReadMatchingChanceFile(const std::filesystem::path& baseDir);

}  // namespace torivane
