#include "predict/prediction_steps.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/record.h"
#include "base/textfile.h"
#include "predict/chance_run.h"
#include "predict/hitrate.h"
#include "predict/predictor.h"
#include "predict/track_file.h"
#include "store/series.h"
#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#ifndef _WIN32
#include "tests/support/file_size_limit.h"
#endif
#include "market/market_model.h"
#include "tests/support/literal_prediction.h"
#include "tests/support/store_gen.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

using testdata::TempDir;

struct Store {
  StockList codes;
  Lines dates;
};

// Writes `market` as a store under `dir` with `days` trading dates and returns its lists.
Store WriteMarket(const std::filesystem::path& dir, const market::Market& market, int days) {
  testdata::WriteStore(dir, market, testdata::TradingDates(days, 2026, 11, 30));
  StoreLists lists = LoadStoreLists(dir);
  return {std::move(lists.stocks), std::move(lists.days)};
}

// Prices (day 0 newest .. day 249) whose move classes are `cls` (days 0..248): a class-1
// day falls 5 %, class 2 falls by one yen, class 3 keeps the price, class 4 rises 5 %.
std::vector<int32_t> PricesForClasses(const std::array<uint8_t, kSeriesDays - 1>& cls) {
  std::vector<int32_t> price(kSeriesDays);
  int64_t base = 1'000'000;
  price[kSeriesDays - 1] = static_cast<int32_t>(base);
  for (int d = kSeriesDays - 2; d >= 0; --d) {
    const int64_t q = price[d + 1];
    const int64_t p = cls[d] == 1   ? q * 95 / 100
                      : cls[d] == 2 ? q - 1
                      : cls[d] == 3 ? q
                                    : q * 105 / 100;
    price[d] = static_cast<int32_t>(p);
  }
  return price;
}

// A market of `stocks` stocks over 250 days where stock `picked` moves as `pickedCls` and
// every other stock falls by one yen every day (class 2), so all forecasters tie.
market::Market TieMarket(int stocks, int picked,
                         const std::array<uint8_t, kSeriesDays - 1>& pickedCls) {
  market::Market m;
  std::array<uint8_t, kSeriesDays - 1> falling;
  falling.fill(2);
  const std::vector<int32_t> other = PricesForClasses(falling);
  const std::vector<int32_t> mine = PricesForClasses(pickedCls);
  m.price.assign(kSeriesDays, std::vector<int32_t>(stocks));
  for (int i = 0; i < stocks; ++i) {
    m.codes.push_back(std::to_string(1301 + i));
    m.names.push_back("銘柄" + std::to_string(i));
    for (int d = 0; d < kSeriesDays; ++d) m.price[d][i] = i == picked ? mine[d] : other[d];
  }
  return m;
}

// Picked classes against which a forecaster falling every day scores exactly `hits` of 98
// on the 20-day window: the forecaster's vote is the picked stock's most frequent class in
// the 20 days before, so each back-test day follows that vote (a hit) or defies it.
std::array<uint8_t, kSeriesDays - 1> PickedForHits(int hits) {
  std::array<uint8_t, kSeriesDays - 1> cls{};
  for (int d = 98; d < kSeriesDays - 1; ++d) cls[d] = d % 2 ? 1 : 4;
  for (int s = 97; s >= 0; --s) {
    int falls = 0;
    for (int j = 1; j <= 20; ++j) falls += cls[s + j] == 1;
    const uint8_t vote = falls >= 20 - falls ? 1 : 4;
    cls[s] = hits > 0 ? vote : (vote == 1 ? 4 : 1);
    if (hits > 0) --hits;
  }
  return cls;
}

// The stock indexes of a ranking of the result file.
std::vector<int> RankedIndexes(const ResultRanking& ranking) {
  std::vector<int> out;
  for (const ResultRow& row : ranking.rows) out.push_back(std::stoi(row.stockIndex));
  return out;
}

ResultFile ReadWholeResult(const std::filesystem::path& dir) {
  const std::optional<ResultFileRead> read = ReadResultFile(dir);
  EXPECT_TRUE(read && read->lineCount == kResultLineCount);
  return read ? read->file : ResultFile{};
}

TEST(PredictionRunTest, HitCountsThatGoBeforeTheirEqualsMatchTheRule) {
  std::vector<int> expected = {2, 4, 6, 8, 25, 26};
  auto range = [&](int a, int b) {
    for (int h = a; h <= b; ++h) expected.push_back(h);
  };
  range(11, 13), range(19, 21), range(31, 42), range(45, 48), range(69, 73), range(80, 85),
      range(91, 96);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(HitCountsBeforeEquals(), expected);
}

// Every forecaster ties; the order among them follows the hit count (rising stock index for
// 49 and 27 hits, falling for 2), and the fast run writes the literal run's bytes.
TEST(PredictionRunTest, TieOrderFollowsTheHitCount) {
  struct Case {
    int hits;
    bool falling;
    std::string rateText;
  };
  for (const Case& c : {Case{49, false, "50"}, Case{2, true, "2.04081630706787"},
                        Case{27, false, "27.5510196685791"}}) {
    SCOPED_TRACE(c.hits);
    TempDir dir;
    const int picked = 4;
    std::array<uint8_t, kSeriesDays - 1> pickedCls;
    if (c.hits == 49) {
      for (int d = 0; d < kSeriesDays - 1; ++d) pickedCls[d] = d % 2 ? 4 : 1;
    } else {
      pickedCls = PickedForHits(c.hits);
    }
    const Store store = WriteMarket(dir.path(), TieMarket(26, picked, pickedCls), kSeriesDays);
    const DaySeries loaded = LoadSeries(dir.path(), picked);
    ASSERT_TRUE(std::equal(pickedCls.begin(), pickedCls.end(), loaded.cls.begin()));

    ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, picked, {}).status,
              PredictionStatus::kDone);
    const std::string fast = testdata::ReadFileBytes(ResultFilePath(dir.path()));
    const ResultFile result = ReadWholeResult(dir.path());
    std::vector<int> expected;
    for (int i = 0; i < 26; ++i)
      if (i != picked) expected.push_back(i);
    if (c.falling) std::reverse(expected.begin(), expected.end());
    expected.resize(20);
    EXPECT_EQ(RankedIndexes(result.ranking20), expected);
    for (const ResultRow& row : result.ranking20.rows) EXPECT_EQ(row.rate20, c.rateText);

    testdata::RunLiteralPrediction(dir.path(), store.codes, store.dates, picked);
    EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), fast);
  }
}

// Without stock.dat every series rises on every day: all stocks score 100 with forecast 4,
// the rankings stand in rising stock index without the picked stock, and a second line
// carrying the picked stock's code is scored like any other.
TEST(PredictionRunTest, MissingStockDatScoresEveryStock100) {
  TempDir dir;
  Lines codes;
  for (int i = 0; i < 25; ++i)
    codes.push_back(std::to_string(2000 + i) + ";;名前" + std::to_string(i));
  codes[7] = "2003;;重複";
  const int picked = 3;
  const Lines dates = {"2026/11/30", "2026/11/27"};
  std::filesystem::create_directories(PageDir(dir.path()));
  SaveLines(TcodePath(dir.path()), codes);
  SaveLines(LdatePath(dir.path()), dates);
  ASSERT_EQ(RunPrediction(dir.path(), ReadStockList(codes), dates, picked, {}).status,
            PredictionStatus::kDone);

  Lines expected = {codes[picked], "2026/11/30"};
  for (int half = 0; half < 2; ++half) {
    for (int i = 0; i <= 20; ++i)
      if (i != picked) expected.push_back(std::to_string(i) + ";;100;;100;;4;;4;;" + codes[i]);
    expected.push_back("4;;100;;100");
  }
  EXPECT_EQ(LoadLines(ResultFilePath(dir.path())), expected);
  std::string bytes;
  for (const std::string& line : expected) bytes += Utf8ToCp932(line) + "\r\n";
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), bytes);
}

TEST(PredictionRunTest, TwentyOneStocksPutEveryOtherStockOnceInEachHalf) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 21;
  params.seed = 5;
  const Store store = WriteMarket(dir.path(), market::GenerateMarket(params), 250);
  ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, 10, {}).status,
            PredictionStatus::kDone);
  const ResultFile result = ReadWholeResult(dir.path());
  // The counts a read takes back from the rate texts are the run's own.
  EXPECT_EQ(result, BuildResult(dir.path(), store.codes, store.dates, 10, {}));
  for (const ResultRanking* ranking : {&result.ranking20, &result.ranking100}) {
    std::vector<int> got = RankedIndexes(*ranking);
    std::sort(got.begin(), got.end());
    std::vector<int> expected;
    for (int i = 0; i < 21; ++i)
      if (i != 10) expected.push_back(i);
    EXPECT_EQ(got, expected);
    for (const ResultRow& row : ranking->rows)
      EXPECT_EQ(row.stock, store.codes[std::stoi(row.stockIndex)]);
  }
}

// Stock-list lines reach the result file byte for byte as tcode.dat holds them, whatever
// their shape, and the chance level follows a result whose day line holds bytes that code
// page 932 cannot read.
TEST(PredictionRunTest, StockListLinesReachTheResultFileWhole) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 21;
  params.seed = 6;
  testdata::WriteStore(dir.path(), market::GenerateMarket(params),
                       testdata::TradingDates(250, 2026, 11, 30));
  Lines lines = LoadLines(TcodePath(dir.path()));
  lines[1] = "1302;;名前;;extra;;more";
  lines[2] = "1303;;名;;前";
  lines[3] = "1304";
  lines[4] = "";
  lines[5] = "1306;;ﾊﾝｶｸ;;";
  lines[10] = "1311;;選;;x";
  std::string tcode;
  for (const std::string& line : lines) tcode += Utf8ToCp932(line) + "\r\n";
  testdata::WriteFileBytes(TcodePath(dir.path()), tcode);
  // (Day lines are dates or the store is damaged: see the day list's own tests.)
  const StoreLists store = LoadStoreLists(dir.path());
  EXPECT_EQ(store.stocks[3].code, "1304");
  EXPECT_EQ(store.stocks[2].name, "名");

  ASSERT_EQ(RunPrediction(dir.path(), store.stocks, store.days, 10, {}).status,
            PredictionStatus::kDone);
  const std::string fast = testdata::ReadFileBytes(ResultFilePath(dir.path()));

  // Line 0 and the tail of each row after its fifth ";;" are the stock's tcode.dat bytes.
  const auto splitBytes = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      out.push_back(text.substr(at, end - at));
    return out;
  };
  const std::vector<std::string> rawLines = splitBytes(tcode), resultLines = splitBytes(fast);
  ASSERT_EQ(resultLines.size(), static_cast<size_t>(kResultLineCount));
  EXPECT_EQ(resultLines[0], rawLines[10]);
  std::vector<int> seen;
  for (int line : {2, 23}) {
    for (int r = line; r < line + kRankingRows; ++r) {
      size_t at = 0;
      for (int sep = 0; sep < 5; ++sep) at = resultLines[r].find(";;", at) + 2;
      const int index = std::stoi(resultLines[r]);
      EXPECT_EQ(resultLines[r].substr(at), rawLines[index]) << "row " << r;
      seen.push_back(index);
    }
  }
  for (int odd : {1, 2, 3, 4, 5}) EXPECT_EQ(std::count(seen.begin(), seen.end(), odd), 2) << odd;
  const ResultFile result = ReadWholeResult(dir.path());
  EXPECT_EQ(result.picked, store.stocks[10]);
  for (const ResultRow& row : result.ranking100.rows)
    EXPECT_EQ(row.stock, store.stocks[std::stoi(row.stockIndex)]);

  testdata::RunLiteralPrediction(dir.path(), store.stocks, store.days, 10);
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), fast);

  const ChanceOutcome chance = RunChanceLevel(dir.path(), store.stocks, store.days, 10, {}, 4);
  ASSERT_EQ(chance.status, ChanceStatus::kDone);
  EXPECT_EQ(ReadMatchingChanceFile(dir.path()), chance.chance);
}

// Runs that cannot go ahead write nothing and leave an earlier result file as it was.
TEST(PredictionRunTest, FailedAndSkippedRunsLeaveTheResultFileAlone) {
  TempDir dir;
  Lines codes;
  for (int i = 0; i < 21; ++i)
    codes.push_back(std::to_string(3000 + i) + ";;n" + std::to_string(i));
  const Lines dates = {"2026/11/30"};
  const std::string old = "old results\r\n";
  std::ofstream(ResultFilePath(dir.path()), std::ios::binary) << old;

  struct Case {
    const char* what;
    Lines codes, dates;
    int picked;
    const char* message;  // empty: the run is skipped without an error
  };
  Lines twenty(codes.begin(), codes.end() - 1);
  Lines zeroCode = codes, textCode = codes;
  zeroCode[5] = "0;;zero";
  textCode[5] = "abc;;text";
  const Case cases[] = {
      {"nothing chosen", codes, dates, -1, "銘柄が選択されていません"},
      {"index past the list", codes, dates, 21, "銘柄が選択されていません"},
      {"empty store", {}, {}, -1, "銘柄が選択されていません"},
      {"empty day list", codes, {}, 0, "取引日のデータがありません"},
      {"twenty stocks", twenty, dates, 0, "21 銘柄以上"},
      {"code 0", zeroCode, dates, 5, ""},
      {"code not a number", textCode, dates, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> progress;
    RunControl control;
    control.progress = [&](const RunProgress& p) { progress.push_back(p.text); };
    if (*c.message) {
      try {
        RunPrediction(dir.path(), ReadStockList(c.codes), c.dates, c.picked, control);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    } else {
      const PredictionOutcome outcome =
          RunPrediction(dir.path(), ReadStockList(c.codes), c.dates, c.picked, control);
      EXPECT_EQ(outcome.status, PredictionStatus::kSkipped);
      EXPECT_EQ(outcome.statusText, "");
    }
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), old);
  }
}

TEST(PredictionRunTest, CancelledRunWritesNothing) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 300;
  const Store store = WriteMarket(dir.path(), market::GenerateMarket(params), 250);
  for (int cancelAfter : {0, 1, 150}) {
    SCOPED_TRACE(cancelAfter);
    std::atomic<bool> cancel{cancelAfter == 0};
    int reports = 0;
    RunControl control;
    control.cancel = &cancel;
    control.progress = [&](const RunProgress&) {
      if (++reports == cancelAfter) cancel = true;
    };
    EXPECT_EQ(RunPrediction(dir.path(), store.codes, store.dates, 0, control).status,
              PredictionStatus::kCancelled);
    EXPECT_FALSE(std::filesystem::exists(ResultFilePath(dir.path())));
  }
}

#ifndef _WIN32
// A save that fails half way (here: the file-size limit cuts the write) keeps the old file.
TEST(PredictionRunTest, FailedSaveKeepsThePreviousResultFile) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 30;
  const Store store = WriteMarket(dir.path(), market::GenerateMarket(params), 250);
  ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, 1, {}).status,
            PredictionStatus::kDone);
  const std::string before = testdata::ReadFileBytes(ResultFilePath(dir.path()));

  testdata::FileSizeLimit limit(200);
  ASSERT_TRUE(limit.set());
  bool threw = false;
  try {
    RunPrediction(dir.path(), store.codes, store.dates, 2, {});
  } catch (const std::runtime_error& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("cresult.dat"), std::string::npos) << e.what();
  }
  limit.End();
  EXPECT_TRUE(threw);
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), before);
  // No temporaries stay behind; the record of the first run stays too.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const auto name = entry.path().filename();
    EXPECT_TRUE(name == "cresult.dat" || name == "ctrack.dat" || name == "page") << name;
  }
}
#endif

// A record that cannot be saved (here a folder stands where it goes) leaves the new result
// standing and says why in the warning; the result is then shown without a record.
TEST(PredictionRunTest, RecordThatCannotBeSavedIsAWarning) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 25;
  const Store store = WriteMarket(dir.path(), market::GenerateMarket(params), 250);
  std::filesystem::create_directories(TrackFilePath(dir.path()) / "x");
  const PredictionOutcome outcome = RunPrediction(dir.path(), store.codes, store.dates, 3, {});
  EXPECT_EQ(outcome.status, PredictionStatus::kDone);
  EXPECT_TRUE(outcome.warning.starts_with("実績ファイルを保存できません: ")) << outcome.warning;
  EXPECT_EQ(LoadLines(ResultFilePath(dir.path())).size(), 44u);
  EXPECT_FALSE(ReadMatchingTrackFile(dir.path()));
}

// The fast run against the literal one: the same bytes, the same full rankings and the same
// progress texts, on generated stores with gaps, prices above 32767, more than 250 days,
// copied series (ties at many rates) and flat prices (every stock ties).
TEST(PredictionRunTest, MatchesTheLiteralRunOnGeneratedStores) {
  struct Case {
    const char* what;
    int stocks, days;
    uint64_t seed;
    double gapShare;
    int copies;  // > 0: stock i moves like stock i % copies
    bool flat;
    std::vector<int> picked;
  };
  const Case cases[] = {
      {"gaps and high prices", 150, 250, 11, 0.03, 0, false, {0, 77, 149}},
      {"300 days", 130, 300, 12, 0.002, 0, false, {64}},
      {"copied series", 200, 250, 13, 0.01, 9, false, {3, 100}},
      {"flat prices", 90, 250, 14, 0.0, 0, true, {45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    market::MarketParams params;
    params.stocks = c.stocks;
    params.days = c.days;
    params.seed = c.seed;
    params.gapShare = c.gapShare;
    params.highPrices = true;
    market::Market market = market::GenerateMarket(params);
    for (auto& day : market.price) {
      for (int i = 0; i < c.stocks; ++i) {
        if (c.copies > 0) day[i] = day[i % c.copies];
        if (c.flat) day[i] = 40000;
      }
    }
    TempDir dir;
    const Store store = WriteMarket(dir.path(), market, c.days);
    const std::vector<DaySeries> series = LoadAllSeries(dir.path(), c.stocks);
    for (int picked : c.picked) {
      SCOPED_TRACE(picked);
      Lines progress;
      RunControl control;
      control.progress = [&](const RunProgress& p) { progress.push_back(p.text); };
      ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, picked, control).status,
                PredictionStatus::kDone);
      const std::string fast = testdata::ReadFileBytes(ResultFilePath(dir.path()));
      const testdata::LiteralPredictionResult literal =
          testdata::RunLiteralPrediction(dir.path(), store.codes, store.dates, picked);
      EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), fast);
      EXPECT_EQ(progress, literal.progress);

      std::vector<const uint8_t*> classes;
      for (const DaySeries& s : series) classes.push_back(s.cls.data());
      const auto scores = ScoreStocks(classes, picked, {});
      ASSERT_TRUE(scores.has_value());
      EXPECT_EQ(RankStocks(*scores, picked, RankingWindow::k20), literal.ranking20);
      EXPECT_EQ(RankStocks(*scores, picked, RankingWindow::k100), literal.ranking100);
    }
  }
}

// The ranking rule alone, on every hit count at once with several stocks per count, against
// text insertion: this covers rates that generated stores rarely reach.
TEST(PredictionRunTest, RankStocksMatchesTextInsertionOnEveryHitCount) {
  std::vector<Prediction> scores;
  for (int i = 0; i < 99 * 4; ++i) {
    Prediction p;
    p.rate20 = HitRate((i * 37) % 99);
    p.rate100 = HitRate((i * 61 + 5) % 99);
    scores.push_back(p);
  }
  const int picked = 17;
  for (RankingWindow window : {RankingWindow::k20, RankingWindow::k100}) {
    // Rows as (stock index, rate text); a newcomer goes before the first row whose text
    // reads as less than its rate.
    std::vector<std::pair<int, std::string>> ranking;
    for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
      if (i == picked) continue;
      const float rate = window == RankingWindow::k20 ? scores[i].rate20 : scores[i].rate100;
      auto at = ranking.begin();
      while (at != ranking.end() && !(static_cast<double>(rate) > ReadDecimal(at->second))) ++at;
      ranking.insert(at, {i, HitRateText(rate)});
    }
    std::vector<int> expected;
    for (const auto& row : ranking) expected.push_back(row.first);
    EXPECT_EQ(RankStocks(scores, picked, window), expected);
    // The ranking's first rows alone, ties among them included, are the same rows.
    for (const int limit : {0, 1, 20, 394, 395, 500}) {
      const std::vector<int> head(expected.begin(),
                                  expected.begin() + std::min<size_t>(limit, expected.size()));
      EXPECT_EQ(RankStocks(scores, picked, window, limit), head) << limit;
    }
  }
}

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {

// Temporaries of the result file left by killed runs go with the next run; one of a process
// still running (it may be writing) stays.
TEST(PredictionRunTest, RemovesTemporariesOfKilledRuns) {
  TempDir dir;
  market::MarketParams params;
  params.stocks = 21;
  params.seed = 5;
  const Store store = WriteMarket(dir.path(), market::GenerateMarket(params), 250);
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::filesystem::path result = ResultFilePath(dir.path());
  const std::string killed = "cresult.dat.tmp-" + std::to_string(gone) + "-123-0";
  const std::string running = "cresult.dat.tmp-1-123-0";  // process 1 always runs
  testdata::WriteFileBytes(dir.path() / killed, "half");
  testdata::WriteFileBytes(dir.path() / running, "half");
  ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, 10, {}).status,
            PredictionStatus::kDone);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / killed));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / running));
  EXPECT_EQ(LoadLines(result).size(), 44u);
}

}  // namespace
}  // namespace torivane

namespace torivane {
namespace {

// Another program's data update replacing the store while the ranking is being scored: the
// record still comes from the read the ranking came from, so result and record are the
// ones the first store alone gives.
TEST(PredictionRunTest, RecordComesFromTheRankingsRead) {
  market::MarketParams params;
  params.stocks = 40;
  params.seed = 21;
  const market::Market first = market::GenerateMarket(params);
  params.seed = 22;
  market::Market second = market::GenerateMarket(params);
  second.codes = first.codes;  // the same lists, other prices
  second.names = first.names;
  const std::vector<std::string> dates = testdata::TradingDates(250, 2026, 11, 30);
  constexpr int kPicked = 7;

  // What each store alone gives.
  auto runAlone = [&](const market::Market& market, std::string& result, std::string& track) {
    TempDir alone;
    const Store store = WriteMarket(alone.path(), market, 250);
    ASSERT_EQ(RunPrediction(alone.path(), store.codes, store.dates, kPicked, {}).status,
              PredictionStatus::kDone);
    result = testdata::ReadFileBytes(ResultFilePath(alone.path()));
    track = testdata::ReadFileBytes(TrackFilePath(alone.path()));
  };
  std::string firstResult, firstTrack, secondResult, secondTrack;
  runAlone(first, firstResult, firstTrack);
  runAlone(second, secondResult, secondTrack);
  ASSERT_NE(firstTrack, secondTrack);

  TempDir dir;
  const Store store = WriteMarket(dir.path(), first, 250);
  bool replaced = false;
  RunControl control;
  control.progress = [&](const RunProgress&) {
    if (replaced) return;
    replaced = true;
    testdata::WriteStore(dir.path(), second, dates);
  };
  ASSERT_EQ(RunPrediction(dir.path(), store.codes, store.dates, kPicked, control).status,
            PredictionStatus::kDone);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(testdata::ReadFileBytes(ResultFilePath(dir.path())), firstResult);
  EXPECT_EQ(testdata::ReadFileBytes(TrackFilePath(dir.path())), firstTrack);
}

}  // namespace
}  // namespace torivane
