// The chance figures of the newest prediction run: computed from the store and written to
// cchance.dat (predict/chance_file.h) after cresult.dat.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/run_control.h"
#include "base/textfile.h"
#include "predict/chance_file.h"
#include "store/stock_list.h"

namespace torivane {

struct StoreSeries;  // store/series.h

enum class ChanceStatus {
  kDone,       // cchance.dat written
  kSkipped,    // the picked stock's code reads as a number below 1: nothing happens
  kCancelled,  // the cancel flag was seen: nothing written
};

struct ChanceOutcome {
  ChanceStatus status = ChanceStatus::kSkipped;
  std::optional<ChanceFile> chance;  // set when kDone
};

// The count n / R with the text "偶然水準計算中 n / R" goes to `control` per finished rotation.
// The figures belong to the result file in the folder, which must be the picked stock's on
// the store's newest day (the run that wrote it precedes this one); the seed is ChanceSeed of
// that code and day. Throws std::runtime_error with a text for the user when there is no such
// result file, the store cannot be read or the chance file cannot be written.
// `storeRead`, when given, is the store the prediction run of the result read: when it was
// read for these `stocks` and `days`, the figures come from it instead of a new read of the
// store (so they describe the prices the result does even when the store was replaced since
// by one with the same lists).
ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations = kChanceRotations,
                             const StoreSeries* storeRead = nullptr);

}  // namespace torivane
