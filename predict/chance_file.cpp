/*
 * Reads and writes the chance file's lines and ties them to one result file by its code, its
 * newest day and an FNV-1a hash of its lines. ChanceFileLines and ReadChanceLines are the two
 * directions of the format. SaveChanceFile replaces the file atomically. ReadMatchingChanceFile
 * returns the figures only when ResultLinesMatch accepts them against the folder's result file.
 */
#include "predict/chance_file.h"

#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "base/record.h"
#include "store/store_stamp.h"

namespace torivane {

namespace {

// The required lines; the generation line after them is optional, so files without it still read.
constexpr int kChanceLineCount = 6;

// ReadWindow reads the three fields back in this order: best, twentieth, group.
std::string WindowLine(const WindowChance& w) {
  return std::to_string(w.best) + ";;" + std::to_string(w.twentieth) + ";;" +
         std::to_string(w.group);
}

std::optional<WindowChance> ReadWindow(const std::string& line) {
  const auto best = ReadCount(GetField(line, 0));
  const auto twentieth = ReadCount(GetField(line, 1));
  const auto group = ReadCount(GetField(line, 2));
  // One field that ReadCount rejects makes the whole window line, and so the file, unreadable.
  if (!best || !twentieth || !group) return std::nullopt;
  return WindowChance{*best, *twentieth, *group};
}

}  // namespace

bool ChanceFile::operator==(const ChanceFile& o) const {
  auto same = [](const WindowChance& a, const WindowChance& b) {
    return a.best == b.best && a.twentieth == b.twentieth && a.group == b.group;
  };
  return code == o.code && newestDay == o.newestDay && resultHash == o.resultHash &&
         generation == o.generation && level.rotations == o.level.rotations &&
         same(level.w20, o.level.w20) && same(level.w100, o.level.w100);
}

uint64_t Fnv1a64(std::string_view text, uint64_t hash) {
  for (const char c : text) {
    // Bytes are taken as unsigned, so the hash does not depend on whether char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

uint64_t ChanceSeed(const std::string& code, const std::string& newestDay) {
  return Fnv1a64(code + "\n" + newestDay);
}

uint64_t ResultLinesHash(const Lines& resultLines) {
  // Fnv1a64("") is just the offset basis. Each line is hashed with its "\n", so lines {"ab","c"}
  // and {"a","bc"} hash differently.
  uint64_t hash = Fnv1a64("");
  for (const std::string& line : resultLines) hash = Fnv1a64(line + "\n", hash);
  return hash;
}

std::string ResultHashText(uint64_t hash) {
  char text[17];
  // Zero padding keeps the text at 16 digits, e.g. hash 0x1F gives "000000000000001f"; 17 bytes
  // leave room for the terminator.
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

std::optional<uint64_t> ReadResultHash(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t hash = 0;
  for (const char c : text) {
    // Only lower-case digits pass, so only text in ResultHashText's form reads back.
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!digit) return std::nullopt;
    hash = hash * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return hash;
}

bool ResultLinesMatch(const Lines& resultLines, const std::string& code,
                      const std::string& newestDay, uint64_t hash) {
  if (resultLines.size() < kResultLineCount) return false;
  // Only the first kResultLineCount lines are read and hashed; lines after them never affect the
  // match.
  const Lines whole(resultLines.begin(), resultLines.begin() + kResultLineCount);
  const ResultFileRead read = ReadResultLines(whole);
  return read.file.picked.code == code && read.file.newestDay == newestDay &&
         ResultLinesHash(whole) == hash;
}

std::filesystem::path ChanceFilePath(const std::filesystem::path& baseDir) {
  return baseDir / "cchance.dat";
}

Lines ChanceFileLines(const ChanceFile& chance) {
  return {chance.code,
          chance.newestDay,
          ResultHashText(chance.resultHash),
          std::to_string(chance.level.rotations),
          WindowLine(chance.level.w20),
          WindowLine(chance.level.w100),
          std::to_string(chance.generation)};
}

std::optional<ChanceFile> ReadChanceLines(const Lines& lines) {
  if (lines.size() < kChanceLineCount) return std::nullopt;
  ChanceFile chance;
  chance.code = lines[0];
  chance.newestDay = lines[1];
  const std::optional<uint64_t> hash = ReadResultHash(lines[2]);
  if (!hash) return std::nullopt;
  chance.resultHash = *hash;
  const auto rotations = ReadCount(lines[3]);
  const auto w20 = ReadWindow(lines[4]);
  const auto w100 = ReadWindow(lines[5]);
  // A file claiming zero rotations is rejected as malformed.
  if (!rotations || *rotations < 1 || !w20 || !w100) return std::nullopt;
  chance.level = {*w20, *w100, *rotations};
  // A missing generation line leaves 0, but a present, unreadable one rejects the whole file.
  if (lines.size() > kChanceLineCount) {
    const std::optional<uint64_t> generation = ReadGenerationText(lines[kChanceLineCount]);
    if (!generation) return std::nullopt;
    chance.generation = *generation;
  }
  return chance;
}

void SaveChanceFile(const std::filesystem::path& baseDir, const ChanceFile& chance) {
  SaveLinesAtomic(ChanceFilePath(baseDir), ChanceFileLines(chance));
}

std::optional<ChanceFile> ReadMatchingChanceFile(const std::filesystem::path& baseDir) {
  return ReadMatchingFileOfResult(baseDir, ChanceFilePath(baseDir), &ReadChanceLines);
}

}  // namespace torivane
