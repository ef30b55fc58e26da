// A result as the data folder holds it, read once: cresult.dat, and the chance figures and
// the walk-forward record that belong to it, each checked against the very lines read from
// cresult.dat. What the result tab and the command-line tool show comes from this one value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "predict/chance_file.h"
#include "predict/result_file.h"
#include "predict/track_file.h"

namespace torivane {

struct StoredResult {
  ResultFileRead result;
  // Only with a whole result file: its figures and record when they belong to it, or why
  // the file there cannot be shown with it ("NAME \"PATH\" が読めません (CAUSE)"). A missing
  // or stale file has neither.
  std::optional<ChanceFile> chance;
  std::optional<TrackFile> track;
  std::optional<std::string> chanceDamage, trackDamage;

  bool Whole() const { return result.lineCount >= kResultLineCount; }
};

// Reads baseDir/cresult.dat and, when it is whole, cchance.dat and ctrack.dat beside it;
// nullopt when there is no result file. Throws std::runtime_error as ReadResultFile does
// when the result file cannot be read or a line of it is damaged.
std::optional<StoredResult> ReadStoredResult(const std::filesystem::path& baseDir);

}  // namespace torivane
