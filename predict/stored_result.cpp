/*
 * Reads cresult.dat once. Only when all 44 lines are there, it reads the chance and track files
 * against those same lines, and keeps for each either its file or the text of why it cannot be
 * shown.
 */
#include "predict/stored_result.h"

#include <utility>

namespace torivane {

std::optional<StoredResult> ReadStoredResult(const std::filesystem::path& baseDir) {
  const std::optional<Lines> lines = LoadResultLines(baseDir);
  if (!lines) return std::nullopt;
  StoredResult stored;
  stored.result = ReadResultLines(*lines);
  // A short result returns with chance, track and both damage texts empty.
  if (!stored.Whole()) return stored;
  FileOfResult<ChanceFile> chance =
      ReadFileOfResult(*lines, ChanceFilePath(baseDir), kChanceFileName, &ReadChanceLines);
  FileOfResult<TrackFile> track =
      ReadFileOfResult(*lines, TrackFilePath(baseDir), kTrackFileName, &ReadTrackLines);
  stored.chance = std::move(chance.file);
  stored.chanceDamage = std::move(chance.damage);
  stored.track = std::move(track.file);
  stored.trackDamage = std::move(track.damage);
  return stored;
}

}  // namespace torivane
