#include "predict/chance_run.h"

#include <stdexcept>

#include "base/file_io.h"
#include "predict/prediction_steps.h"
#include "predict/run_store.h"
#include "store/series.h"

namespace torivane {

ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations, const StoreSeries* storeRead) {
  if (!PickedStockRunnable(stocks, pickedIndex)) return {ChanceStatus::kSkipped, std::nullopt};
  const Lines resultLines = LoadLinesIfExists(ResultFilePath(baseDir));
  if (const std::optional<int> damaged = FirstDamagedResultLine(resultLines)) {
    throw std::runtime_error(DamagedResultLineText(ResultFilePath(baseDir), *damaged));
  }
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

  const bool reuse =
      storeRead && storeRead->lists.stocks == stocks && storeRead->lists.days == days;
  StoreSeries loaded;
  if (!reuse) loaded = LoadStoreSeries(baseDir, stocks, days);
  const StoreSeries& store = reuse ? *storeRead : loaded;

  const std::optional<ChanceLevel> level = ComputeChanceLevel(
      store.classes, pickedIndex, ChanceSeed(read.file.picked.code, read.file.newestDay), control,
      rotations);
  if (!level || control.Cancelled()) return {ChanceStatus::kCancelled, std::nullopt};

  ChanceFile chance{read.file.picked.code, read.file.newestDay, ResultLinesHash(resultWhole),
                    *level, store.generation};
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
