// The chance file and scan file formats, the tie of the chance figures to their result, and
// the runs that write both files on a generated store.
#include "predict/chance_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "predict/scan_file.h"
#include "store/series.h"
#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"
#include "tools/market/market_model.h"

namespace torivane {
namespace {

using testdata::TempDir;

ChanceFile Sample() {
  ChanceFile c;
  c.code = "1301";
  c.newestDay = "2026/12/11";
  c.resultHash = 0x0123456789abcdefULL;
  c.level = {{62, 55, 58}, {61, 54, 57}, 200};
  return c;
}

TEST(ChanceFileTest, LinesRoundTripAndMalformedFilesAreRejected) {
  const ChanceFile c = Sample();
  const Lines lines = ChanceFileLines(c);
  EXPECT_EQ(lines,
            (Lines{"1301", "2026/12/11", "0123456789abcdef", "200", "62;;55;;58", "61;;54;;57"}));
  EXPECT_EQ(ReadChanceLines(lines), c);

  struct Case {
    const char* what;
    int line;
    std::string text;
  };
  const Case cases[] = {
      {"short hash", 2, "0123"},       {"hash not hex", 2, "0123456789abcdeg"},
      {"no rotations", 3, "0"},        {"rotations not a number", 3, "x"},
      {"missing figure", 4, "62;;55"}, {"negative figure", 5, "61;;-1;;57"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Lines bad = lines;
    bad[k.line] = k.text;
    EXPECT_FALSE(ReadChanceLines(bad));
  }
  EXPECT_FALSE(ReadChanceLines(Lines(lines.begin(), lines.end() - 1)));
}

TEST(ChanceFileTest, SeedAndHashAreFixedValues) {
  // FNV-1a is defined bit for bit; these values hold on every platform.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(ChanceSeed("1301", "2026/12/11"), Fnv1a64("1301\n2026/12/11"));
  EXPECT_NE(ChanceSeed("1301", "2026/12/11"), ChanceSeed("1302", "2026/12/11"));
  EXPECT_NE(ChanceSeed("1301", "2026/12/11"), ChanceSeed("1301", "2026/12/10"));
  EXPECT_NE(ResultLinesHash({"a", "b"}), ResultLinesHash({"ab"}));
}

class ChanceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdata::MarketParams params;
    params.stocks = 60;
    params.seed = 5;
    market = testdata::GenerateMarket(params);
    testdata::WriteStore(dir.path(), market, testdata::TradingDates(250, 2026, 12, 11));
    lists = LoadStoreLists(dir.path());
  }
  void Predict(int picked) {
    ASSERT_EQ(RunPrediction(dir.path(), lists.stocks, lists.days, picked, {}).status,
              PredictionStatus::kDone);
  }

  TempDir dir;
  testdata::Market market;
  StoreLists lists;
};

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

TEST_F(ChanceRunTest, ScanIsKeptAndReadBack) {
  int reports = 0, lastDone = 0, lastTotal = 0;
  RunControl control;
  control.progress = [&](const RunProgress& p) {
    ++reports;
    lastDone = p.done, lastTotal = p.total;
  };
  const ScanOutcome outcome = RunMarketScan(dir.path(), lists.stocks, lists.days, control);
  ASSERT_EQ(outcome.status, ScanStatus::kDone);
  const ScanFile& scan = *outcome.scan;
  EXPECT_EQ(scan.newestDay, lists.days[0]);
  EXPECT_EQ(scan.rotations, kScanRotations);
  EXPECT_EQ(scan.stockCount, 60);
  const std::vector<DaySeries> series = LoadAllSeries(dir.path(), 60);
  int full = 0;
  for (const DaySeries& s : series) full += HasFullHistory(s.price.data()) ? 1 : 0;
  EXPECT_EQ(static_cast<int>(scan.rows.size()), full);
  EXPECT_EQ(reports, full);
  EXPECT_EQ(lastDone, full);
  EXPECT_EQ(lastTotal, full);
  EXPECT_EQ(ReadScanFile(dir.path()), scan);
  // Best first: the 100-day hits above chance never rise down the rows.
  for (size_t i = 1; i < scan.rows.size(); ++i) {
    EXPECT_GE(scan.rows[i - 1].w100.hits - scan.rows[i - 1].w100.chance,
              scan.rows[i].w100.hits - scan.rows[i].w100.chance);
  }

  Lines broken = ScanFileLines(scan);
  broken[2] = "1301;;x;;y";
  SaveLines(ScanFilePath(dir.path()), broken);
  EXPECT_THROW(ReadScanFile(dir.path()), std::runtime_error);
  std::filesystem::remove(ScanFilePath(dir.path()));
  EXPECT_FALSE(ReadScanFile(dir.path()));
}

}  // namespace
}  // namespace torivane
