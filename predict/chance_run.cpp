#include "predict/chance_run.h"

#include <stdexcept>

#include "predict/prediction_steps.h"
#include "predict/run_store.h"

namespace torivane {

ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return {ChanceStatus::kSkipped, std::nullopt};
  const Lines resultLines = LoadLinesIfExists(ResultFilePath(baseDir));
  const ResultFileRead read = ReadResultLines(resultLines);
  // The result file holds the code and day as saved in code page 932: compare them with
  // the store's taken the same way, so bytes that code page 932 cannot hold match as well.
  if (read.lineCount < kResultLineCount || days.empty() ||
      read.file.picked.code != AsSavedText(stocks[pickedIndex].code) ||
      read.file.newestDay != AsSavedText(days[0])) {
    throw std::runtime_error("偶然の水準を計算できません。先に " + stocks[pickedIndex].code +
                             " の予想計算を実行してください");
  }
  const Lines resultWhole(resultLines.begin(), resultLines.begin() + kResultLineCount);

  const StoreSeries store = LoadStoreSeries(baseDir, static_cast<int>(stocks.size()));

  const std::optional<ChanceLevel> level = ComputeChanceLevel(
      store.classes, pickedIndex, ChanceSeed(read.file.picked.code, read.file.newestDay), control,
      rotations);
  if (!level || control.Cancelled()) return {ChanceStatus::kCancelled, std::nullopt};

  ChanceFile chance{read.file.picked.code, read.file.newestDay, ResultLinesHash(resultWhole),
                    *level};
  try {
    SaveChanceFile(baseDir, chance);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("偶然水準ファイルを保存できません: ") + e.what());
  }
  return {ChanceStatus::kDone, chance};
}

}  // namespace torivane
