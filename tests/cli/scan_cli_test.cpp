// torivane-cli scan, and predict --no-chance, run as a separate process on generated stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "base/unicode_text.h"
#include "market/market_model.h"
#include "predict/chance_file.h"
#include "predict/scan_file.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

using testdata::CliRun;

CliRun RunCli(const TempDir& scratch, const std::string& args) {
  return testdata::RunCli(scratch.path(), args);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class ScanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    market::MarketParams params;
    params.stocks = 50;
    params.seed = 33;
    params.leaderShare = 0.3;
    market = market::GenerateMarket(params);
    testdata::WriteStore(data.path(), market, testdata::TradingDates(250, 2026, 11, 30));
    dataDir = "--data-dir '" + data.path().string() + "'";
  }

  TempDir data, scratch;
  market::Market market;
  std::string dataDir;
};

TEST_F(ScanCliTest, CsvHasOneRowPerStockAndWindowBestFirst) {
  const CliRun run = RunCli(scratch, dataDir + " scan --csv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_FALSE(lines.empty());
  // Every line ends in CR LF, like show --csv.
  size_t lineEnds = 0, crlf = 0;
  for (size_t at = run.out.find('\n'); at != std::string::npos; at = run.out.find('\n', at + 1)) {
    ++lineEnds;
    crlf += at > 0 && run.out[at - 1] == '\r' ? 1 : 0;
  }
  EXPECT_EQ(crlf, lineEnds);
  EXPECT_EQ(lineEnds, lines.size());
  EXPECT_EQ(
      lines[0],
      "code,name,window,best_code,best_name,best_hits,chance_hits,above_chance,group_forecast,"
      "leader_code,q_value,thin_trading,lead_sign");
  int full = 0;
  for (const DaySeries& s : LoadAllSeries(data.path(), 50))
    full += HasFullHistory(s.price.data()) ? 1 : 0;
  EXPECT_EQ(static_cast<int>(lines.size()), 1 + 2 * full);
  EXPECT_TRUE(run.err.ends_with(" 市場スキャン完了\n")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

  // The first stock is a follower, with its leader found as best forecaster in both windows
  // and as the leader of its mark.
  const std::optional<ScanFile> scan = ReadScanFile(data.path());
  ASSERT_TRUE(scan);
  const StockList stocks = LoadStoreLists(data.path()).stocks;
  const int first = FindStockByCode(stocks, scan->rows.at(0).code);
  ASSERT_GE(first, 0);
  ASSERT_GE(market.leader[first], 0);
  const std::string leader = stocks[market.leader[first]].code;
  EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), scan->rows[0].code);
  EXPECT_NE(lines[1].find(",20," + leader + ","), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(",100," + leader + ","), std::string::npos) << lines[2];
  EXPECT_TRUE(scan->rows[0].marked);
  const std::string mark = ",1,";
  EXPECT_NE(
      lines[2].find(mark + std::to_string(scan->rows[0].w100.groupForecast) + "," + leader + ","),
      std::string::npos)
      << lines[2];

  const CliRun top = RunCli(scratch, "--quiet " + dataDir + " scan --top 3 --csv");
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_EQ(SplitLines(top.out), std::vector<std::string>(lines.begin(), lines.begin() + 7));
  EXPECT_EQ(top.err, "");

  const CliRun table = RunCli(scratch, "--quiet " + dataDir + " scan --top 2");
  EXPECT_EQ(table.exitCode, 0);
  const std::vector<std::string> tableLines = SplitLines(table.out);
  ASSERT_EQ(tableLines.size(), 2u + 4u);
  // The window column starts at the same terminal column on every line, whatever the width
  // of the names before it (kanji and kana take two columns).
  const auto windowColumn = [](const std::string& line) {
    size_t at = std::string::npos;
    for (const char* token : {"  期間", "  20日", "  100日"}) at = std::min(at, line.find(token));
    return at == std::string::npos ? -1 : DisplayWidth(line.substr(0, at));
  };
  for (size_t i = 1; i < tableLines.size(); ++i) {
    EXPECT_GT(windowColumn(tableLines[i]), 0) << tableLines[i];
    EXPECT_EQ(windowColumn(tableLines[i]), windowColumn(tableLines[1])) << tableLines[i];
  }

  for (const char* bad : {" scan --top", " scan --top x", " scan extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunCli(scratch, dataDir + bad).exitCode, 2);
  }
}

TEST_F(ScanCliTest, NoChanceSkipsTheChanceFileAndShowHidesStaleFigures) {
  const StockList stocks = LoadStoreLists(data.path()).stocks;
  const CliRun with = RunCli(scratch, "--quiet " + dataDir + " predict " + stocks[3].code);
  ASSERT_EQ(with.exitCode, 0) << with.err;
  EXPECT_NE(with.out.find("最近100日分 偶然の水準 (両リスト合わせて95%, 200 回の回転): "),
            std::string::npos);
  const CliRun shown = RunCli(scratch, "--quiet " + dataDir + " show");
  EXPECT_EQ(shown.out, with.out);

  // Another stock without the chance level: its output stops after the lists, and the old
  // chance file, now stale, is shown with nothing.
  const std::string oldChance = testdata::ReadFileBytes(ChanceFilePath(data.path()));
  const CliRun without = RunCli(scratch, dataDir + " predict --no-chance " + stocks[4].code);
  ASSERT_EQ(without.exitCode, 0) << without.err;
  EXPECT_EQ(without.out.find("偶然の水準"), std::string::npos);
  EXPECT_EQ(without.err.find("偶然水準計算中"), std::string::npos);
  EXPECT_EQ(testdata::ReadFileBytes(ChanceFilePath(data.path())), oldChance);
  EXPECT_EQ(RunCli(scratch, "--quiet " + dataDir + " show").out, without.out);

  // In a fresh folder --no-chance writes no chance file at all.
  TempDir other;
  testdata::WriteStore(other.path(), market, testdata::TradingDates(250, 2026, 11, 30));
  EXPECT_EQ(RunCli(scratch, "--quiet --data-dir '" + other.path().string() +
                                "' predict --no-chance " + stocks[4].code)
                .exitCode,
            0);
  EXPECT_TRUE(std::filesystem::exists(other.path() / "cresult.dat"));
  EXPECT_FALSE(std::filesystem::exists(ChanceFilePath(other.path())));
}

}  // namespace
}  // namespace torivane
