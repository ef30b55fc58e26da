#include "predict/chance_run.h"

#include <stdexcept>

#include "base/file_io.h"
#include "predict/prediction_run_internal.h"
#include "store/series.h"

namespace torivane {

std::optional<int> ProgressCount(const std::string& text) {
  const size_t slash = text.rfind(" / ");
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  const size_t space = text.rfind(' ', slash - 1);
  const size_t begin = space == std::string::npos ? 0 : space + 1;
  if (begin >= slash) return std::nullopt;
  int n = 0;
  for (size_t i = begin; i < slash; ++i) {
    if (text[i] < '0' || text[i] > '9' || n > 100000000) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return {};
  const Lines resultLines = LoadLinesIfExists(ResultFilePath(baseDir));
  if (const std::optional<int> damaged = FirstDamagedResultLine(resultLines)) {
    throw std::runtime_error(DamagedResultLineText(ResultFilePath(baseDir), *damaged));
  }
  const ResultFileRead read = ReadResultLines(resultLines);
  if (read.lineCount < kResultLineCount || days.empty() ||
      read.file.picked.code != stocks[pickedIndex].code || read.file.newestDay != days[0]) {
    throw std::runtime_error("偶然の水準を計算できません。先に " + stocks[pickedIndex].code +
                             " の予想計算を実行してください");
  }
  const Lines resultWhole(resultLines.begin(), resultLines.begin() + kResultLineCount);

  const int total = static_cast<int>(stocks.size());
  uint64_t generation = 0;
  const std::vector<DaySeries> series = LoadStoreSeries(baseDir, stocks, days, &generation);
  std::vector<const uint8_t*> classes(total);
  for (int i = 0; i < total; ++i) classes[i] = series[i].cls.data();

  // The computation reports from the calling thread only, so not every count comes; the
  // last one is reported here when it did not.
  RunControl inner = control;
  int finished = 0;
  inner.progress = [&](const std::string& text) {
    control.Report(text);
    if (const std::optional<int> n = ProgressCount(text)) {
      finished = *n;
      control.ReportFraction(finished, rotations);
    }
  };
  const std::optional<ChanceLevel> level =
      ComputeChanceLevel(classes, pickedIndex,
                         ChanceSeed(read.file.picked.code, read.file.newestDay), inner, rotations);
  if (!level || control.Cancelled()) return {ChanceStatus::kCancelled, std::nullopt};
  if (finished < rotations) {
    control.Report("偶然水準計算中 " + std::to_string(rotations) + " / " +
                   std::to_string(rotations));
    control.ReportFraction(rotations, rotations);
  }

  ChanceFile chance{read.file.picked.code, read.file.newestDay, ResultLinesHash(resultWhole),
                    *level, generation};
  // Temporaries of chance files whose writers were killed before renaming them into place.
  RemoveStaleTemporaries(ChanceFilePath(baseDir));
  try {
    SaveChanceFile(baseDir, chance);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("偶然水準ファイルを保存できません: ") + e.what());
  }
  return {ChanceStatus::kDone, chance};
}

}  // namespace torivane
