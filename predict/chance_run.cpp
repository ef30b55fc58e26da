#include "predict/chance_run.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "base/file_io.h"
#include "predict/prediction_steps.h"
#include "predict/run_store.h"
#include "store/series.h"

namespace torivane {

EarlyChanceLevel::~EarlyChanceLevel() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void EarlyChanceLevel::Start(const StoreSeries& store, const StockList& stocks, const Lines& days,
                             int pickedIndex, int rotations) {
  if (thread_.joinable() || !PickedStockRunnable(stocks, pickedIndex) || days.empty() ||
      pickedIndex >= static_cast<int>(store.classes.size()))
    return;
  const size_t total = store.classes.size();
  classes_.resize(total * kSeriesDays);
  for (size_t i = 0; i < total; ++i)
    std::copy(store.classes[i], store.classes[i] + kSeriesDays, classes_.data() + i * kSeriesDays);
  // The seed RunChanceLevel uses: of the code and day as the result file holds them.
  seed_ = ChanceSeed(AsSavedText(stocks[pickedIndex].code), AsSavedText(days[0]));
  generation_ = store.generation;
  pickedIndex_ = pickedIndex;
  rotations_ = rotations;
  // Without a thread of its own the chance run computes the figures itself afterwards.
  try {
    thread_ = std::thread([this, total] { Compute(total); });
  } catch (const std::system_error&) {
  }
}

void EarlyChanceLevel::Compute(size_t total) {
  RunControl control;
  control.cancel = &stop_;
  control.progress = [this](const RunProgress& p) { done_.store(p.done); };
  try {
    std::vector<const uint8_t*> classes(total);
    for (size_t i = 0; i < total; ++i) classes[i] = classes_.data() + i * kSeriesDays;
    level_ = ComputeChanceLevel(classes, pickedIndex_, seed_, control, rotations_);
  } catch (...) {
    level_.reset();  // computed again by RunChanceLevel, which says what went wrong
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  ended_.notify_all();
}

std::optional<ChanceLevel> EarlyChanceLevel::Take(uint64_t seed, uint64_t generation,
                                                  int pickedIndex, int rotations,
                                                  const RunControl& control) {
  if (!thread_.joinable()) return std::nullopt;
  if (seed != seed_ || generation != generation_ || pickedIndex != pickedIndex_ ||
      rotations != rotations_) {
    stop_.store(true);  // figures for something else: no use keeping a core busy with them
    return std::nullopt;
  }
  ChanceProgress report(control, rotations);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return finished_; })) break;
    }
    if (control.Cancelled()) stop_.store(true);
    report(done_.load());
  }
  thread_.join();
  if (level_) report(rotations);
  return level_;
}

ChanceOutcome RunChanceLevel(const std::filesystem::path& baseDir, const StockList& stocks,
                             const Lines& days, int pickedIndex, const RunControl& control,
                             int rotations, const StoreSeries* storeRead, EarlyChanceLevel* early) {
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

  const uint64_t seed = ChanceSeed(read.file.picked.code, read.file.newestDay);
  std::optional<ChanceLevel> level;
  // Figures computed early came from the store this run would read (the prediction's own).
  if (early && reuse) level = early->Take(seed, store.generation, pickedIndex, rotations, control);
  if (!level) level = ComputeChanceLevel(store.classes, pickedIndex, seed, control, rotations);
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
