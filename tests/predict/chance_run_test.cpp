// The chance run on a generated store: its figures, their tie to the result file, and the
// runs it refuses.
#include "predict/chance_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "market/market_model.h"
#include "predict/chance_level.h"
#include "predict/prediction_run.h"
#include "predict/scan_file.h"
#include "predict/scan_run.h"
#include "store/series.h"
#include "store/store_files.h"
#include "store/store_stamp.h"
#include "tests/support/file_bytes.h"
#include "tests/support/market_store_fixture.h"
#include "tests/support/store_gen.h"

namespace torivane {
namespace {

class ChanceRunTest : public testdata::MarketStoreTest {
 protected:
  void Predict(int picked) {
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, picked, {}).status,
              PredictionStatus::kDone);
  }
};

// Given the store the prediction read, the figures come from it even when another store with
// the same lists has replaced it since; without it, from the store in the folder.
TEST_F(ChanceRunTest, FiguresComeFromThePredictionsRead) {
  StoreSeries read;
  ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, 7, {}, &read).status,
            PredictionStatus::kDone);
  const uint64_t seed = ChanceSeed(lists.stocks[7].code, lists.days[0]);
  const ChanceLevel first = *ComputeChanceLevel(read.classes, 7, seed, {}, 40);

  market::MarketParams params;
  params.stocks = 60;
  params.seed = 5;
  const market::Market market = market::GenerateMarket(params);
  params.seed = 6;
  market::Market other = market::GenerateMarket(params);
  other.codes = market.codes;
  other.names = market.names;
  testdata::WriteStore(dir.path(), other, testdata::TradingDates(250, 2026, 12, 11));
  const StoreSeries now = LoadStoreSeries(dir.path(), lists.stocks, lists.days);
  const ChanceLevel second = *ComputeChanceLevel(now.classes, 7, seed, {}, 40);
  auto same = [](const ChanceLevel& a, const ChanceLevel& b) {
    return a.w20.best == b.w20.best && a.w20.twentieth == b.w20.twentieth &&
           a.w20.group == b.w20.group && a.w100.best == b.w100.best &&
           a.w100.twentieth == b.w100.twentieth && a.w100.group == b.w100.group;
  };
  ASSERT_FALSE(same(first, second));

  const ChanceOutcome reused =
      RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 40, &read);
  ASSERT_TRUE(reused.chance);
  EXPECT_TRUE(same(reused.chance->level, first));
  EXPECT_EQ(reused.chance->generation, read.generation);
  const ChanceOutcome fresh = RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 40);
  ASSERT_TRUE(fresh.chance);
  EXPECT_TRUE(same(fresh.chance->level, second));
  EXPECT_EQ(fresh.chance->generation, now.generation);
}

// Figures started while the prediction runs are the ones the chance run computes itself; ones
// started for another stock or rotation count are not taken.
TEST_F(ChanceRunTest, EarlyFiguresEqualTheRunsOwn) {
  auto same = [](const ChanceLevel& a, const ChanceLevel& b) {
    return a.w20.best == b.w20.best && a.w20.twentieth == b.w20.twentieth &&
           a.w20.group == b.w20.group && a.w100.best == b.w100.best &&
           a.w100.twentieth == b.w100.twentieth && a.w100.group == b.w100.group &&
           a.rotations == b.rotations;
  };
  for (const int startedFor : {7, 8}) {
    for (const int rotations : {40, 39}) {
      StoreSeries read;
      EarlyChanceLevel early;
      ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, 7, {}, &read,
                              [&](const StoreSeries& store) {
                                early.Start(store, lists.stocks, lists.days, startedFor, 40);
                              })
                    .status,
                PredictionStatus::kDone);
      const ChanceLevel want = *ComputeChanceLevel(
          read.classes, 7, ChanceSeed(lists.stocks[7].code, lists.days[0]), {}, rotations);
      const ChanceOutcome got =
          RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, rotations, &read, &early);
      ASSERT_TRUE(got.chance);
      EXPECT_TRUE(same(got.chance->level, want)) << startedFor << " " << rotations;
    }
  }
}

TEST_F(ChanceRunTest, FiguresFollowTheResultAndGoStaleWithIt) {
  Predict(7);
  const std::string result = testdata::ReadFileBytes(ResultFilePath(dir.path()));
  EXPECT_FALSE(ReadMatchingChanceFile(dir.path()));

  int lastDone = 0;
  std::string lastText;
  RunControl control;
  control.progress = [&](const RunProgress& p) {
    lastText = p.text;
    EXPECT_EQ(p.total, 40);
    EXPECT_GT(p.done, lastDone);
    lastDone = p.done;
  };
  const ChanceOutcome outcome =
      RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, control, 40);
  EXPECT_EQ(lastDone, 40);
  EXPECT_EQ(lastText, "偶然水準計算中 40 / 40");
  ASSERT_EQ(outcome.status, ChanceStatus::kDone);
  // The result file is left as it was; the figures are those of the seeded computation.
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), result);
  const std::vector<DaySeries> series =
      LoadAllSeries(dir.path(), static_cast<int>(lists.stocks.size()));
  std::vector<const uint8_t*> classes;
  for (const DaySeries& s : series) classes.push_back(s.cls.data());
  const ChanceLevel expected =
      *ComputeChanceLevel(classes, 7, ChanceSeed(lists.stocks[7].code, lists.days[0]), {}, 40);
  ASSERT_TRUE(outcome.chance);
  EXPECT_EQ(outcome.chance->level.w100.best, expected.w100.best);
  EXPECT_EQ(outcome.chance->level.w20.twentieth, expected.w20.twentieth);
  EXPECT_EQ(outcome.chance->level.w20.group, expected.w20.group);
  EXPECT_EQ(outcome.chance->level.rotations, 40);
  EXPECT_EQ(ReadMatchingChanceFile(dir.path()), outcome.chance);

  // The same run again gives the same file.
  const std::string chanceBytes = testdata::ReadFileBytes(ChanceFilePath(dir.path()));
  RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 40);
  EXPECT_EQ(testdata::ReadFileBytes(ChanceFilePath(dir.path())), chanceBytes);

  // Another stock's result makes the figures stale; so does any change of the result file.
  Predict(8);
  EXPECT_FALSE(ReadMatchingChanceFile(dir.path()));
  Predict(7);
  EXPECT_TRUE(ReadMatchingChanceFile(dir.path()));
  Lines edited = LoadLines(ResultFilePath(dir.path()));
  edited[5] += "x";
  SaveLines(ResultFilePath(dir.path()), edited);
  EXPECT_FALSE(ReadMatchingChanceFile(dir.path()));
  std::filesystem::remove(ResultFilePath(dir.path()));
  EXPECT_FALSE(ReadMatchingChanceFile(dir.path()));
}

// Temporaries of the chance and scan files left by killed runs go with the next run of their
// kind; one of a process still running (it may be writing) stays.
TEST_F(ChanceRunTest, RunsRemoveTemporariesOfKilledRuns) {
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::filesystem::path chance = ChanceFilePath(dir.path());
  const std::filesystem::path scan = ScanFilePath(dir.path());
  std::vector<std::filesystem::path> killed, running;
  for (const std::filesystem::path* file : {&chance, &scan}) {
    killed.push_back(file->string() + ".tmp-" + std::to_string(gone) + "-123-0");
    running.push_back(file->string() + ".tmp-1-123-0");  // process 1 always runs
  }
  for (const auto& path : killed) testdata::WriteFileBytes(path, "half");
  for (const auto& path : running) testdata::WriteFileBytes(path, "half");
  Predict(7);
  RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 10);
  EXPECT_FALSE(std::filesystem::exists(killed[0]));
  EXPECT_TRUE(std::filesystem::exists(killed[1]));  // only a scan clears the scan's
  RunMarketScan(dir.path(), lists.stocks, lists.days, {}, 2);
  EXPECT_FALSE(std::filesystem::exists(killed[1]));
  for (const auto& path : running) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// The prediction, the chance run and the scan read the store whose lists they are given, or
// say that it was replaced; the chance and scan files name the store's generation.
TEST_F(ChanceRunTest, RunsRefuseListsOfAReplacedStore) {
  Predict(7);
  const ChanceOutcome chance = RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 10);
  ASSERT_EQ(chance.status, ChanceStatus::kDone);
  EXPECT_EQ(chance.chance->generation, lists.stamp->generation);
  EXPECT_EQ(ReadMatchingChanceFile(dir.path())->generation, lists.stamp->generation);

  market::MarketParams params;
  params.stocks = 61;
  params.seed = 6;
  testdata::WriteStore(dir.path(), market::GenerateMarket(params),
                       testdata::TradingDates(250, 2026, 12, 14));
  EXPECT_THROW(RunPrediction(dir.path(), lists.stocks, lists.days, 7, {}), StoreChangedError);
  EXPECT_THROW(RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 10), StoreChangedError);
  EXPECT_THROW(RunMarketScan(dir.path(), lists.stocks, lists.days, {}, 2), StoreChangedError);
}

TEST_F(ChanceRunTest, NeedsTheResultOfThePickedStock) {
  EXPECT_THROW(RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 10), std::runtime_error);
  Predict(8);
  EXPECT_THROW(RunChanceLevel(dir.path(), lists.stocks, lists.days, 7, {}, 10), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(ChanceFilePath(dir.path())));
  std::atomic<bool> cancel{true};
  RunControl control;
  control.cancel = &cancel;
  EXPECT_EQ(RunChanceLevel(dir.path(), lists.stocks, lists.days, 8, control, 10).status,
            ChanceStatus::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(ChanceFilePath(dir.path())));
}

}  // namespace
}  // namespace torivane
