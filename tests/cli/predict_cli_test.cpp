// torivane-cli predict and show, run as a separate process on generated stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "base/textfile.h"
#include "market/market_model.h"
#include "predict/chance_file.h"
#include "predict/prediction_run.h"
#include "predict/track_file.h"
#include "store/store_files.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/literal_prediction.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"
#include "view/chance_texts.h"
#include "view/result_csv.h"
#include "view/result_texts.h"
#include "view/text_table.h"
#include "view/track_texts.h"
#include "view/unpriced_days.h"

namespace torivane {
namespace {

using testdata::TempDir;

using testdata::CliRun;

CliRun RunCli(const TempDir& scratch, const std::string& args, const std::string& prefix = "") {
  return testdata::RunCli(scratch.path(), args, prefix);
}

std::string DataDir(const std::filesystem::path& dir) {
  return "--data-dir '" + dir.string() + "'";
}

// A generated store of `stocks` stocks whose first code is 1301.
void MakeStore(const std::filesystem::path& dir, int stocks, int days = 250) {
  market::MarketParams params;
  params.stocks = stocks;
  params.days = days;
  params.seed = 21;
  testdata::WriteStore(dir, market::GenerateMarket(params),
                       testdata::TradingDates(days, 2026, 11, 30));
}

// What show prints for a result file: the three labels, then each list after an empty line
// under a title line, rank and code first (with the chance figures, the ○ of the window's
// column "有意" between them), the columns of both lists aligned together.
std::string ExpectedOutput(const ResultTexts& t, const std::optional<ChanceTexts>& chance = {}) {
  std::vector<std::vector<std::string>> rows;
  for (int l = 0; l < 2; ++l) {
    const std::vector<RankingRowTexts>& list = l == 0 ? t.ranking20 : t.ranking100;
    rows.push_back({"順位", "コード", "銘柄", "20日予想", "100日予想"});
    if (chance) rows.back().insert(rows.back().begin() + 1, "有意");
    for (size_t i = 0; i < list.size(); ++i) {
      const RankingRowTexts& row = list[i];
      rows.push_back({std::to_string(i + 1), row.code, row.name, row.window20, row.window100});
      if (chance) {
        const bool above = (l == 0 ? chance->marks20 : chance->marks100)[i];
        rows.back().insert(rows.back().begin() + 1, above ? "○" : "");
      }
    }
  }
  const std::vector<std::string> lines = AlignedColumns(rows, {true});
  std::string s = *t.pickedCaption + "\n" + *t.group20Caption + "\n" + *t.group100Caption + "\n";
  for (size_t i = 0; i < lines.size(); ++i)
    s += (i == 0 || i == t.ranking20.size() + 1 ? "\n" : "") + lines[i] + "\n";
  return s;
}

TEST(PredictCliTest, PredictWritesTheResultFileAndPrintsTheResultTab) {
  TempDir data, scratch;
  MakeStore(data.path(), 40);
  const Lines codes = LoadLines(TcodePath(data.path()));
  const Lines dates = LoadLines(LdatePath(data.path()));
  const StockList stocks = ReadStockList(codes);
  const std::string code = stocks[17].code;

  const CliRun run = RunCli(scratch, DataDir(data.path()) + " predict " + code);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string written = testdata::ReadFileBytes(ResultFilePath(data.path()));
  const ResultTexts texts = ReadResultTexts(data.path());
  ASSERT_TRUE(texts.rankingsSet);
  // After the lists, the chance level of each list, from the chance file written after cresult.dat.
  const std::optional<ChanceFile> chance = ReadMatchingChanceFile(data.path());
  ASSERT_TRUE(chance);
  EXPECT_EQ(chance->level.rotations, kChanceRotations);
  const std::vector<std::string> chanceLines = ChanceCliLines(*chance);
  // Then the walk-forward record of each list, from the record written with cresult.dat.
  const std::optional<TrackFile> track = ReadMatchingTrackFile(data.path());
  ASSERT_TRUE(track);
  const std::vector<std::string> trackLines = TrackCliLines(*track);
  const std::optional<ChanceTexts> marks =
      ChanceTextsFor(ReadResultFile(data.path())->file, *chance);
  ASSERT_TRUE(marks);
  EXPECT_EQ(run.out, ExpectedOutput(texts, marks) + "\n" + chanceLines[0] + "\n" + chanceLines[1] +
                         "\n\n" + trackLines[0] + "\n" + trackLines[1] + "\n");
  EXPECT_TRUE(trackLines[1].starts_with("最近100日分 実績 (直近40日、事前予想): 最上位 "))
      << trackLines[1];
  EXPECT_NE(run.out.find(stocks[17].name), std::string::npos);
  // Without a terminal the steps stay off stderr: one closing line only.
  EXPECT_TRUE(run.err.ends_with(" 計算完了\n")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

  testdata::RunLiteralPrediction(data.path(), stocks, dates, 17);
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(data.path())), written);

  const CliRun shown = RunCli(scratch, "--quiet " + DataDir(data.path()) + " show");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.out, run.out);
  EXPECT_EQ(shown.err, "");

  // The code typed in full-width digits names the same stock.
  std::string wide;
  for (const char digit : code)
    wide += "\xEF\xBC" + std::string(1, static_cast<char>(0x90 + digit - '0'));
  const CliRun quiet = RunCli(scratch, "--quiet " + DataDir(data.path()) + " predict " + wide);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, run.out);
  EXPECT_EQ(quiet.err, "");
  // So do the code with blanks of either width around it, the name, and a part of the name
  // that only this stock holds.
  for (const std::string& typed :
       {"'" + code + " '", "'\u3000" + wide + "\u3000'", "'" + stocks[17].name + "'"}) {
    const CliRun named =
        RunCli(scratch, "--quiet " + DataDir(data.path()) + " predict --no-chance " + typed);
    EXPECT_EQ(named.exitCode, 0) << typed << named.err;
    EXPECT_EQ(named.out.substr(0, named.out.find('\n')), run.out.substr(0, run.out.find('\n')))
        << typed;
  }

  // show --track-csv: the record as CSV, one row per day and list, newest day first.
  const CliRun csv = RunCli(scratch, DataDir(data.path()) + " show --track-csv");
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.out, TrackCsv(*track));
  const std::string first =
      "\r\n20," + IsoDayText(dates[0]) + "," + track->rows20[0].top.code + ",";
  EXPECT_TRUE(
      csv.out.starts_with("window,date,top_code,top_forecast,group_forecast,actual_class" + first))
      << csv.out;
  EXPECT_NE(csv.out.find("\r\n100," + IsoDayText(dates[39]) + ","), std::string::npos);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 2 * kTrackDays);

  // Another result in the folder: the record no longer belongs to it and is not shown.
  ResultFile other = ReadResultFile(data.path())->file;
  other.ranking20.group.forecast = other.ranking20.group.forecast == "1" ? "2" : "1";
  SaveResultFile(data.path(), other);
  const CliRun stale = RunCli(scratch, "--quiet " + DataDir(data.path()) + " show");
  EXPECT_EQ(stale.out.find("実績"), std::string::npos) << stale.out;
  const CliRun staleCsv = RunCli(scratch, DataDir(data.path()) + " show --track-csv");
  EXPECT_EQ(staleCsv.exitCode, 1);
  EXPECT_NE(staleCsv.err.find("この結果の実績がありません"), std::string::npos) << staleCsv.err;
}

// A damaged chance file or record of the result is said by name with the command that
// writes it anew (the lists are still printed); one of another result stays silent.
TEST(PredictCliTest, DamagedChanceFileOrRecordIsSaid) {
  TempDir data, scratch;
  MakeStore(data.path(), 25);
  const CliRun run = RunCli(scratch, "--quiet " + DataDir(data.path()) + " predict 1301");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string chance = testdata::ReadFileBytes(ChanceFilePath(data.path()));
  const std::string track = testdata::ReadFileBytes(TrackFilePath(data.path()));
  // The captions; the lists follow them (without the 有意 column where the chance figures
  // cannot be read).
  const std::string lists = run.out.substr(0, run.out.find("\n\n順位"));

  // Lines of a file as a text file holds them.
  auto text = [](const Lines& lines) {
    std::string t;
    for (const std::string& line : lines) t += line + "\r\n";
    return t;
  };
  const Lines chanceLines = LoadLines(ChanceFilePath(data.path()));
  Lines trackLines = LoadLines(TrackFilePath(data.path()));
  trackLines[6] = trackLines[6].substr(0, 12) + "9;;";
  const std::string hint =
      "\" が読めません (ファイルが壊れています)。torivane-cli predict 1301 で計算し直してください";

  struct Case {
    const char* what;
    std::filesystem::path file;
    std::string bytes;
    std::string message;  // empty: nothing said
  };
  const Case cases[] = {
      {"chance figures cut short", ChanceFilePath(data.path()),
       text(Lines(chanceLines.begin(), chanceLines.begin() + 4)),
       "偶然水準ファイル \"" + ChanceFilePath(data.path()).string() + hint},
      {"record row damaged", TrackFilePath(data.path()), text(trackLines),
       "実績ファイル \"" + TrackFilePath(data.path()).string() + hint},
      {"record of garbage", TrackFilePath(data.path()), "\x01\x02", "実績ファイル"},
      {"chance file of another result", ChanceFilePath(data.path()),
       text({"1302", "2026/11/30", "0000000000000000"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdata::WriteFileBytes(ChanceFilePath(data.path()), chance);
    testdata::WriteFileBytes(TrackFilePath(data.path()), track);
    testdata::WriteFileBytes(c.file, c.bytes);
    const CliRun shown = RunCli(scratch, "--quiet " + DataDir(data.path()) + " show");
    EXPECT_TRUE(shown.out.starts_with(lists)) << shown.out;
    EXPECT_NE(shown.out.find("\n\n順位"), std::string::npos) << shown.out;
    if (c.message.empty()) {
      EXPECT_EQ(shown.exitCode, 0);
      EXPECT_EQ(shown.err, "");
    } else {
      EXPECT_EQ(shown.exitCode, 1);
      EXPECT_NE(shown.err.find(c.message), std::string::npos) << shown.err;
    }
  }
  // The record as CSV says the same of a damaged record.
  testdata::WriteFileBytes(TrackFilePath(data.path()), "\x01\x02");
  const CliRun csv = RunCli(scratch, DataDir(data.path()) + " show --track-csv");
  EXPECT_EQ(csv.exitCode, 1);
  EXPECT_NE(
      csv.err.find("実績ファイル \"" + TrackFilePath(data.path()).string() + "\" が読めません"),
      std::string::npos)
      << csv.err;
  // Predicting again writes both anew.
  ASSERT_EQ(RunCli(scratch, "--quiet " + DataDir(data.path()) + " predict 1301").exitCode, 0);
  EXPECT_EQ(testdata::ReadFileBytes(TrackFilePath(data.path())), track);
}

// On a terminal the progress texts overwrite each other on one line and the closing line
// replaces the last of them. (script gives the command a terminal for its stderr.)
TEST(PredictCliTest, ProgressOnATerminalOverwritesOneLine) {
  TempDir data, scratch;
  MakeStore(data.path(), 25);
  const std::string shown = (scratch.path() / "terminal.txt").string();
  const std::string command = "script -qec \"'" + std::string(TORIVANE_CLI_PATH) + "' " +
                              DataDir(data.path()) + " predict 1301 >/dev/null\" /dev/null >'" +
                              shown + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string terminal = testdata::ReadFileBytes(shown);
  EXPECT_NE(terminal.find("予想計算中 2 / 25"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("偶然水準計算中 "), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("予想計算中 2 / 25\n"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("予想計算中 2 / 25\r\n"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" 計算完了"), std::string::npos) << terminal;
  // Only the closing line ends a line; every step before it ends with a carriage return.
  const size_t firstNewline = terminal.find('\n');
  ASSERT_NE(firstNewline, std::string::npos);
  EXPECT_NE(terminal.rfind(" 計算完了", firstNewline), std::string::npos) << terminal;
}

// A picked stock listed 30 trading days ago: show says how many scored days start from no
// price, right under the captions, while the store is the one the result was computed on.
TEST(PredictCliTest, ShowNotesScoredDaysWithoutAPrice) {
  TempDir data, scratch;
  market::MarketParams params;
  params.stocks = 25;
  params.seed = 21;
  market::Market market = market::GenerateMarket(params);
  for (size_t d = 30; d < market.price.size(); ++d) market.price[d][4] = 0;
  const std::vector<std::string> dates = testdata::TradingDates(250, 2026, 11, 30);
  testdata::WriteStore(data.path(), market, dates);

  const CliRun run = RunCli(
      scratch, "--quiet " + DataDir(data.path()) + " predict --no-chance " + market.codes[4]);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const ResultTexts texts = ReadResultTexts(data.path());
  const std::string captions =
      *texts.pickedCaption + "\n" + *texts.group20Caption + "\n" + *texts.group100Caption + "\n";
  EXPECT_TRUE(run.out.starts_with(captions + UnpricedDaysText(69) + "\n\n")) << run.out;
  EXPECT_NE(run.out.find("69 日は前日に株価の記録のない日"), std::string::npos);

  // A store updated since (a newer day) scored other days: no note on this result.
  std::vector<std::string> later = testdata::TradingDates(251, 2026, 12, 1);
  market::Market longer = market;
  longer.price.insert(longer.price.begin(), market.price.front());
  testdata::WriteStore(data.path(), longer, later);
  const CliRun shown = RunCli(scratch, "--quiet " + DataDir(data.path()) + " show");
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.find("記録のない"), std::string::npos) << shown.out;
}

// Fewer trading days than the back-test needs (100 learning + 98 test + 1): the run goes on
// and says so, even with --quiet.
TEST(PredictCliTest, TooLittleHistoryIsWarned) {
  TempDir scratch, shortStore, enough;
  MakeStore(shortStore.path(), 25, 198);
  MakeStore(enough.path(), 25, 199);
  const CliRun warned = RunCli(scratch, "--quiet " + DataDir(shortStore.path()) + " predict 1301");
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_FALSE(warned.out.empty());
  EXPECT_TRUE(
      warned.err.starts_with("torivane-cli: 注意: 保存データは 198 日分しかありません。"
                             "的中率を正しく検証するには 199 日分"))
      << warned.err;
  const CliRun quiet = RunCli(scratch, "--quiet " + DataDir(enough.path()) + " predict 1301");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(PredictCliTest, FailuresExitNonZeroWithAMessage) {
  TempDir scratch, empty, few, full, partial;
  std::filesystem::create_directories(PageDir(empty.path()));
  MakeStore(few.path(), 20);
  MakeStore(full.path(), 25);
  // The first 30 lines of a result file: each line reads, the file is cut short.
  Lines thirty = {"1301;;x", "2026/11/30"};
  for (int i = 2; i < 30; ++i) thirty.push_back(i == 22 ? "3;;50;;50" : "0;;50;;50;;1;;2;;1302;;y");
  SaveLines(ResultFilePath(partial.path()), thirty);
  const std::string untouched = "kept\r\n";
  std::ofstream(ResultFilePath(full.path()), std::ios::binary) << untouched;

  struct Case {
    const char* what;
    std::string args, prefix, message;
  };
  const Case cases[] = {
      {"unknown code", DataDir(full.path()) + " predict 9999", "",
       "コード 9999 の銘柄は保存データにありません"},
      {"names no stock", DataDir(full.path()) + " predict abc", "",
       "「abc」に当たる銘柄は保存データにありません。銘柄コード (例: 7203) か、銘柄名または"
       "その一部を指定してください"},
      {"no code", DataDir(full.path()) + " predict", "", "銘柄コードか銘柄名を1つ指定してください"},
      {"blanks only", DataDir(full.path()) + " predict '\u3000 '", "",
       "銘柄コードか銘柄名を1つ指定してください"},
      {"empty store", DataDir(empty.path()) + " predict 1301", "", "保存データに銘柄がありません"},
      {"too few stocks", DataDir(few.path()) + " predict 1301", "", "21 銘柄以上"},
      // A file-size limit of one block: the message fits, the result file does not.
      {"unwritable result file", "--quiet " + DataDir(full.path()) + " predict 1301",
       "trap '' XFSZ; ulimit -f 1; ", "cresult.dat"},
      {"show without results", DataDir(empty.path()) + " show", "", "まだ結果がありません"},
      {"show of a short file", DataDir(partial.path()) + " show", "",
       "リストのインデックスが範囲を超えています (43)"},
      {"csv without results", DataDir(empty.path()) + " show --csv", "",
       "結果ファイルがありません"},
      {"csv of a short file", DataDir(partial.path()) + " show --csv", "",
       "結果ファイルが不完全です"},
      {"show with another argument", DataDir(full.path()) + " show --tsv", "", "--track-csv"},
      {"record without results", DataDir(empty.path()) + " show --track-csv", "",
       "この結果の実績がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun run = RunCli(scratch, c.args, c.prefix);
    EXPECT_GT(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(full.path())), untouched);
  EXPECT_FALSE(std::filesystem::exists(ResultFilePath(few.path())));

  // A text that several stocks hold lists them and runs nothing.
  const StockList fullStocks = LoadStoreLists(full.path()).stocks;
  const std::string part = fullStocks[0].code.substr(0, fullStocks[0].code.size() - 1);
  const CliRun several = RunCli(scratch, DataDir(full.path()) + " predict " + part);
  EXPECT_EQ(several.exitCode, 2);
  EXPECT_NE(several.err.find("「" + part + "」に当たる銘柄が "), std::string::npos) << several.err;
  EXPECT_NE(several.err.find("\n  " + fullStocks[0].code + " " + fullStocks[0].name + "\n"),
            std::string::npos)
      << several.err;
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(full.path())), untouched);

  // A short file still prints the labels it sets before the error.
  const CliRun shortShow = RunCli(scratch, DataDir(partial.path()) + " show");
  EXPECT_EQ(shortShow.out,
            "銘柄 1301 x   ( 2026/11/30 )\n最近20日分で予想 3   (的中率:50.0%,  50.0% )\n");
}

// show --csv prints the CSV of the result file as read back, quoting a name that needs it,
// with no byte-order mark; the lines of the result tab's show are not printed.
TEST(PredictCliTest, ShowCsvPrintsBothRankingsFromTheResultFile) {
  TempDir data, scratch;
  ResultFile result;
  result.picked = {"7203", "トヨタ自動車"};
  result.newestDay = "2026/12/16";
  for (ResultRanking* ranking : {&result.ranking20, &result.ranking100}) {
    for (int r = 0; r < kRankingRows; ++r) {
      ranking->rows.push_back({std::to_string(r),
                               "69.3877563476563",
                               "50",
                               "4",
                               "2",
                               {std::to_string(1301 + r), "日本電機" + std::to_string(r)}});
    }
    ranking->group = {"3", "91.8367309570313", "100"};
  }
  result.ranking20.rows[2].stock.name = "東洋,\"ＨＤ\"";
  SaveResultFile(data.path(), result);

  const CliRun run = RunCli(scratch, DataDir(data.path()) + " show --csv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ResultCsv(ReadResultFile(data.path())->file));
  EXPECT_EQ(run.out.rfind("window,rank,code,name,forecast,hits,rate,above_chance\r\n20,1,1301,"
                          "日本電機0,4,68,69.4,\r\n",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\r\n20,3,1303,\"東洋,\"\"ＨＤ\"\"\",4,68,69.4,\r\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\r\n20,G,,,3,90,91.8,\r\n100,1,1301,日本電機0,2,49,50.0,\r\n"),
            std::string::npos);
  EXPECT_TRUE(run.out.ends_with("\r\n100,G,,,3,98,100.0,\r\n"));
}

}  // namespace
}  // namespace torivane
