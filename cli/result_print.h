// The results as predict and show print them, from the result of the data folder read once.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"
#include "predict/stored_result.h"

namespace torivane::cli {

// Prints what the result tab shows: the three captions, an empty line, the 20-day list under
// its title line, an empty line, the 100-day list under its title line (rank, code, name and
// both windows, aligned by display width), then the chance figures when they
// belong to this result, and the walk-forward record likewise. Returns kExitFailed with the
// error when the file is incomplete (after printing the captions it did set) or the chance
// file or record of the result is damaged, else kExitDone. `unpricedNote`, when given, is the
// note on unpriced scored days of the run that just wrote the result (from its own read of
// the store); else the note is worked out from the store in the folder.
int PrintResults(const Context& ctx, const StoredResult& stored,
                 const std::optional<std::string>& unpricedNote = std::nullopt);

}  // namespace torivane::cli
