// The data update run against a real HTTP server on 127.0.0.1 serving generated archives,
// and against file:// folders holding hand-written quote files.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <tuple>

#include "base/clock_text.h"
#include "base/textfile.h"
#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tools/market/market_model.h"
#include "tools/market/quote_gen.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;
using testdata::HttpReply;

constexpr year_month_day kRunDate{std::chrono::year(2024), std::chrono::month(6),
                                  std::chrono::day(3)};

year_month_day DaysBefore(year_month_day d, int n) {
  return year_month_day{std::chrono::sys_days(d) - std::chrono::days(n)};
}

using Rec = std::tuple<int, int, int32_t>;  // stock index, day index, price

std::vector<Rec> Records(const fs::path& base) {
  std::vector<Rec> out;
  for (const PriceRecord& r : ReadAllRecords(StockDatPath(base)))
    out.emplace_back(r.stock, r.day, r.price);
  return out;
}

// The three store files' bytes, to tell whether a run left them alone.
std::vector<std::string> StoreBytes(const fs::path& base) {
  return {testdata::ReadFileBytes(StockDatPath(base)), testdata::ReadFileBytes(TcodePath(base)),
          testdata::ReadFileBytes(LdatePath(base))};
}

// Files in page/ other than cached archives and quote files: leftovers of a run.
std::vector<std::string> StrayFiles(const fs::path& base) {
  std::vector<std::string> stray;
  for (const auto& e : fs::directory_iterator(PageDir(base))) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (ext == ".zip" || ext == ".csv" || ext == ".dat" || name == "update.lock") continue;
    stray.push_back(name);
  }
  return stray;
}

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    testdata::MarketParams params;
    params.stocks = 25;
    params.gapShare = 0;
    params.seed = 7;
    testdata::MarketYear year = testdata::WriteMarketYear(www_ / "k_data", kRunDate, params);
    days_ = std::move(year.days);
    market_ = std::move(year.market);
  }

  UpdateOutcome Run(year_month_day date = kRunDate) {
    QuoteClient client(settings_);
    RunControl control;
    control.progress = [this](const RunProgress& p) {
      if (!p.text.empty()) progress_.push_back(p.text);
      fractions_.emplace_back(p.done, p.total);
    };
    control.transfer = [this](int64_t received, int64_t) {
      bytesSeen_ = std::max(bytesSeen_, received);
    };
    return RunUpdate(base_, url_, date, client, control);
  }

  UpdateOutcome RunAllowingMissingDays() {
    QuoteClient client(settings_);
    return RunUpdate(base_, url_, kRunDate, client, RunControl{}, /*allowMissingDays=*/true);
  }

  static std::string Target(year_month_day d) {
    return "/k_data/" + testdata::ArchiveRelativePath(d);
  }
  fs::path Cached(year_month_day d, const char* ext = ".zip") const {
    return PageDir(base_) / (testdata::QuoteStem(d) + ext);
  }

  // The store a complete run over the whole market gives, days listed in `dayList`.
  void ExpectFullStore(const std::vector<year_month_day>& dayList) const {
    Lines codes;
    for (size_t i = 0; i < market_.codes.size(); ++i)
      codes.push_back(market_.codes[i] + ";;" + market_.names[i]);
    EXPECT_EQ(LoadLines(TcodePath(base_)), codes);
    Lines dates;
    std::vector<Rec> records;
    for (const year_month_day& day : dayList) {
      const auto d =
          static_cast<size_t>(std::find(days_.begin(), days_.end(), day) - days_.begin());
      ASSERT_LT(d, days_.size());
      for (size_t i = 0; i < market_.codes.size(); ++i) {
        records.emplace_back(static_cast<int>(i), static_cast<int>(dates.size()),
                             market_.price[d][i]);
      }
      dates.push_back(DateText(day));
    }
    EXPECT_EQ(LoadLines(LdatePath(base_)), dates);
    EXPECT_EQ(Records(base_), records);
  }

  testdata::TempDir dir_{"torivane-update"};
  fs::path www_ = dir_.path() / "www";
  fs::path base_ = dir_.path() / "data";
  std::vector<year_month_day> days_;
  testdata::Market market_;
  testdata::HttpServer server_{www_};
  std::string url_ = server_.Url() + "k_data/";
  FetchSettings settings_;
  std::vector<std::string> progress_;
  std::vector<std::pair<int, int>> fractions_;
  int64_t bytesSeen_ = 0;
};

TEST_F(UpdateRunTest, FirstRunRebuildsTheStoreFromTheServer) {
  ASSERT_FALSE(fs::exists(base_));
  const UpdateOutcome outcome = Run();
  EXPECT_NE(outcome.result, UpdateResult::kCancelled);
  EXPECT_EQ(outcome.FailedDays(), 0);
  EXPECT_EQ(outcome.message, "データ更新完了");
  EXPECT_TRUE(outcome.statusText.ends_with(" データ更新完了")) << outcome.statusText;
  EXPECT_EQ(outcome.statusText.size(), std::string("2024/06/03 12:00:00 データ更新完了").size());

  ExpectFullStore(days_);
  ASSERT_EQ(progress_.size(), 365u);
  EXPECT_EQ(progress_.front(), "2024/06/03 データ更新中。。");
  EXPECT_EQ(progress_.back(), DateText(DaysBefore(kRunDate, 364)) + " データ更新中。。");
  // Days done out of 365, one report per day and one at the end; the transfers' bytes.
  ASSERT_EQ(fractions_.size(), 366u);
  for (int i = 0; i <= 365; ++i) EXPECT_EQ(fractions_[i], std::make_pair(i, 365));
  EXPECT_GT(bytesSeen_, 0);

  // One request per calendar day; days without an archive are cached as empty files.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 365u);
  EXPECT_EQ(requests.front().target, Target(kRunDate));
  for (const auto& r : requests)
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  const year_month_day sunday = DaysBefore(kRunDate, 1);
  EXPECT_EQ(fs::file_size(Cached(sunday)), 0u);
  EXPECT_FALSE(fs::exists(Cached(sunday, ".csv")));
  EXPECT_GT(fs::file_size(Cached(kRunDate, ".csv")), 1000u);
  EXPECT_TRUE(StrayFiles(base_).empty());
}

TEST_F(UpdateRunTest, LaterRunsRequestOnlyTheDaysNotCached) {
  Run();
  server_.ClearRequests();
  Run();
  EXPECT_EQ(server_.Requests().size(), 0u);
  ExpectFullStore(days_);

  // Two days later, with no new archives: the run date's "not found" is never kept, as its
  // quotes may not be out yet; yesterday's is not kept either, as this run got no archive
  // that shows the address is right. The store is rebuilt from the cache all the same.
  const year_month_day wednesday = DaysBefore(kRunDate, -2);
  const year_month_day tuesday = DaysBefore(kRunDate, -1);
  const UpdateOutcome fromCache = Run(wednesday);
  EXPECT_EQ(fromCache.result, UpdateResult::kDone) << fromCache.message;
  EXPECT_EQ(server_.CountRequests(Target(wednesday)), 1);
  EXPECT_EQ(server_.CountRequests(Target(tuesday)), 1);
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_FALSE(fs::exists(Cached(tuesday)));
  EXPECT_FALSE(fs::exists(Cached(wednesday)));

  // So both are asked for again.
  server_.ClearRequests();
  Run(wednesday);
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(server_.CountRequests(Target(tuesday)), 1);
  // The window is now Wednesday back 365 days: two old days fell out of it.
  std::vector<year_month_day> inWindow;
  for (const auto& d : days_)
    if (std::chrono::sys_days(d) > std::chrono::sys_days(wednesday) - std::chrono::days(365))
      inWindow.push_back(d);
  ExpectFullStore(inWindow);
}

TEST_F(UpdateRunTest, NotFoundDaysBeforeTheFirstArchiveAreKeptOnceOneArrives) {
  // Run on a Sunday: Sunday (the run date) and Saturday are "not found" before Friday's
  // archive shows the address is right; then Saturday is remembered, Sunday is not.
  const year_month_day sunday = DaysBefore(kRunDate, 1);
  const year_month_day saturday = DaysBefore(kRunDate, 2);
  const UpdateOutcome outcome = Run(sunday);
  EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
  EXPECT_EQ(outcome.message, "データ更新完了");
  EXPECT_EQ(LoadLines(LdatePath(base_)).front(), DateText(days_[1]));
  EXPECT_FALSE(fs::exists(Cached(sunday)));
  ASSERT_TRUE(fs::exists(Cached(saturday)));
  EXPECT_EQ(fs::file_size(Cached(saturday)), 0u);
}

TEST_F(UpdateRunTest, FailedDaysAreNotCachedAndAreFetchedAgain) {
  settings_.lowSpeedSeconds = 1;
  const std::vector<year_month_day> broken = {days_[1], days_[2], days_[3], days_[4]};
  server_.SetReply(Target(broken[0]), HttpReply::kServerError);
  server_.SetReply(Target(broken[1]), HttpReply::kCutBody);
  server_.SetReply(Target(broken[2]), HttpReply::kStall);
  server_.SetReply(Target(broken[3]), HttpReply::kStallBody);

  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDaysFailed);
  EXPECT_FALSE(outcome.StoreReplaced());
  EXPECT_EQ(outcome.FailedDays(), 4);
  EXPECT_TRUE(outcome.PartialStorePossible());
  // No store yet, and none made from the days that were had.
  EXPECT_FALSE(fs::exists(StockDatPath(base_)));
  EXPECT_FALSE(fs::exists(LdatePath(base_)));
  EXPECT_TRUE(outcome.statusText.ends_with(" データ更新失敗")) << outcome.statusText;
  const std::string expected =
      "データを更新できませんでした。4 日分を取得できませんでした。以前のデータはそのままです。\n" +
      DateText(broken[0]) + "  サーバーの応答が HTTP 500 でした\n" + DateText(broken[1]) +
      "  転送が途中で切れました";
  EXPECT_TRUE(outcome.message.starts_with(expected)) << outcome.message;
  EXPECT_NE(outcome.message.find(DateText(broken[2]) + "  時間内に応答がありません ("),
            std::string::npos);
  EXPECT_TRUE(outcome.message.ends_with("\n取得元: " + url_)) << outcome.message;
  for (const auto& d : broken) {
    EXPECT_FALSE(fs::exists(Cached(d))) << DateText(d);
    EXPECT_FALSE(fs::exists(Cached(d, ".csv"))) << DateText(d);
  }
  EXPECT_TRUE(StrayFiles(base_).empty());

  // Asked for: the store is built from the days that were had. Only the failed days are
  // requested again (and fail again); everything else comes from the cache.
  server_.ClearRequests();
  const UpdateOutcome partial = RunAllowingMissingDays();
  EXPECT_EQ(partial.result, UpdateResult::kDoneWithoutFailed);
  EXPECT_TRUE(partial.StoreReplaced());
  EXPECT_TRUE(partial.message.starts_with("データ更新完了\n4 日分を取得できませんでした。"))
      << partial.message;
  EXPECT_EQ(server_.Requests().size(), 4u);
  std::vector<year_month_day> fetched = days_;
  fetched.erase(fetched.begin() + 1, fetched.begin() + 5);
  ExpectFullStore(fetched);

  server_.ClearReplies();
  server_.ClearRequests();
  const UpdateOutcome again = Run();
  EXPECT_EQ(again.FailedDays(), 0);
  EXPECT_EQ(again.message, "データ更新完了");
  EXPECT_EQ(server_.Requests().size(), 4u);
  ExpectFullStore(days_);
}

TEST_F(UpdateRunTest, ManyFailedDaysAreListedUpToTen) {
  for (int d = 0; d < 13; ++d) server_.SetReply(Target(days_[d]), HttpReply::kServerError);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.FailedDays(), 13);
  EXPECT_EQ(outcome.failures.size(), 13u);
  EXPECT_NE(outcome.message.find(DateText(days_[9]) + "  "), std::string::npos);
  EXPECT_EQ(outcome.message.find(DateText(days_[10]) + "  "), std::string::npos);
  EXPECT_NE(outcome.message.find("\nほか 3 日\n"), std::string::npos) << outcome.message;
}

// The store of a good run, its download cache gone, then runs that cannot get anything: the
// store stays byte for byte, no "no data that day" marker is written, the message names the
// address, and asking for a partial store changes nothing.
TEST_F(UpdateRunTest, RunsThatGetNothingLeaveStoreAndCacheAlone) {
  Run();
  const auto before = StoreBytes(base_);
  const auto dropCache = [&] {
    for (const auto& e : fs::directory_iterator(PageDir(base_)))
      if (e.path().filename().string().starts_with("T")) fs::remove(e.path());
  };
  const auto cacheFiles = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(PageDir(base_)))
      n += e.path().filename().string().starts_with("T");
    return n;
  };
  settings_.lowSpeedSeconds = 1;
  struct Case {
    const char* name;
    std::string url;
    UpdateResult result;
    std::string says;
  } cases[] = {
      {"nothing listening", "http://127.0.0.1:9/k_data/", UpdateResult::kUnreachable,
       "サーバーに接続できません ("},
      {"missing folder", "file:///nonexistent/k_data/", UpdateResult::kNothingRead,
       "アドレスを確認してください"},
      {"404 for everything", server_.Url() + "typo/", UpdateResult::kNothingRead,
       "アドレスを確認してください"},
  };
  for (const Case& c : cases) {
    for (const bool allow : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (allow ? " allowing missing days" : ""));
      dropCache();
      progress_.clear();
      QuoteClient client(settings_);
      RunControl control;
      control.progress = [this](const RunProgress& p) {
        if (!p.text.empty()) progress_.push_back(p.text);
      };
      const UpdateOutcome outcome = RunUpdate(base_, c.url, kRunDate, client, control, allow);
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_FALSE(outcome.StoreReplaced());
      EXPECT_FALSE(outcome.PartialStorePossible());
      EXPECT_TRUE(outcome.message.starts_with("データを更新できませんでした。")) << outcome.message;
      EXPECT_NE(outcome.message.find(c.url), std::string::npos) << outcome.message;
      EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
      EXPECT_NE(outcome.message.find("以前のデータはそのままです。"), std::string::npos);
      EXPECT_EQ(StoreBytes(base_), before);
      EXPECT_EQ(cacheFiles(), 0);
      EXPECT_TRUE(StrayFiles(base_).empty());
      // An outage stops after a few days instead of walking the whole year.
      if (c.result == UpdateResult::kUnreachable) {
        EXPECT_EQ(progress_.size(), static_cast<size_t>(kUnreachableDaysToStop));
      }
    }
  }

  // A server that takes the connection and never answers stops the run the same way.
  dropCache();
  progress_.clear();
  for (int d = 0; d < 3; ++d) server_.SetReply(Target(DaysBefore(kRunDate, d)), HttpReply::kStall);
  const UpdateOutcome stalled = Run();
  EXPECT_EQ(stalled.result, UpdateResult::kUnreachable);
  EXPECT_EQ(progress_.size(), 3u);
  EXPECT_EQ(StoreBytes(base_), before);
}

TEST_F(UpdateRunTest, DamagedCachedArchiveIsDroppedAndFetchedNextTime) {
  Run();
  const year_month_day day = days_[10];
  std::ofstream(Cached(day), std::ios::binary | std::ios::trunc)
      << "PK\x03\x04 this is no longer an archive";
  fs::remove(Cached(day, ".csv"));
  server_.ClearRequests();

  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.FailedDays(), 1);
  EXPECT_NE(outcome.message.find(DateText(day) + "  書庫が壊れています ("), std::string::npos)
      << outcome.message;
  EXPECT_FALSE(fs::exists(Cached(day)));
  EXPECT_EQ(server_.Requests().size(), 0u);
  ExpectFullStore(days_);  // the previous store

  EXPECT_EQ(Run().FailedDays(), 0);
  EXPECT_EQ(server_.CountRequests(Target(day)), 1);
  ExpectFullStore(days_);
}

TEST_F(UpdateRunTest, HostileEntryNamesWriteNothingOutsidePage) {
  const year_month_day day = days_[0];
  const std::string stem = testdata::QuoteStem(day);
  testdata::WriteZip(www_ / "k_data" / testdata::ArchiveRelativePath(day),
                     {{"../" + stem + ".csv", "x,1301,11,evil,0,0,0,1\r\n"},
                      {"../../evil.txt", "x"},
                      {"page/../../evil2.txt", "x"},
                      {(dir_.path() / "evil3.txt").string(), "x"},
                      {stem + ".csv", testdata::QuoteFileText(market_, 0, day)}});
  EXPECT_EQ(Run().FailedDays(), 0);
  ExpectFullStore(days_);
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"www", "data"}));
  std::set<std::string> data;
  for (const auto& e : fs::directory_iterator(base_)) data.insert(e.path().filename().string());
  EXPECT_EQ(data, std::set<std::string>{"page"});
  EXPECT_EQ(testdata::ReadFileBytes(Cached(day, ".csv")), testdata::QuoteFileText(market_, 0, day));
}

TEST_F(UpdateRunTest, FailureOrCancelLeavesThePreviousStoreWhole) {
  Run();
  const auto before = StoreBytes(base_);
  ASSERT_FALSE(before[0].empty());
  // Uncached days, so the next runs have work to do.
  for (int d = 0; d < 20; ++d) {
    fs::remove(Cached(days_[d]));
    fs::remove(Cached(days_[d], ".csv"));
  }

  // Cancelled between days.
  {
    std::atomic<bool> cancel{false};
    RunControl control;
    int seen = 0;
    control.cancel = &cancel;
    control.progress = [&](const RunProgress&) {
      if (++seen == 10) cancel = true;
    };
    QuoteClient client;
    const UpdateOutcome outcome = RunUpdate(base_, url_, kRunDate, client, control);
    EXPECT_EQ(outcome.result, UpdateResult::kCancelled);
    EXPECT_EQ(StoreBytes(base_), before);
    EXPECT_TRUE(StrayFiles(base_).empty());
  }

  // Cancelled during a stalled transfer, while a second run is refused meanwhile.
  {
    server_.SetReply(Target(days_[12]), HttpReply::kStallBody);
    server_.ClearRequests();
    std::atomic<bool> cancel{false};
    RunControl control;
    control.cancel = &cancel;
    QuoteClient client;
    auto running = std::async(std::launch::async,
                              [&] { return RunUpdate(base_, url_, kRunDate, client, control); });
    ASSERT_TRUE(server_.WaitForRequest(Target(days_[12]), std::chrono::seconds(60)));
    QuoteClient other;
    try {
      RunUpdate(base_, url_, kRunDate, other, RunControl{});
      ADD_FAILURE() << "a second run on the same folder went ahead";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("別のデータ更新が実行中です"), std::string::npos)
          << e.what();
    }
    cancel = true;
    EXPECT_EQ(running.get().result, UpdateResult::kCancelled);
    EXPECT_EQ(StoreBytes(base_), before);
    EXPECT_TRUE(StrayFiles(base_).empty());
    server_.ClearReplies();
  }

  // A failure at the very end (the new list file cannot be written).
  {
    fs::create_directories(PageDir(base_) / "ldate.dat.new" / "blocker");
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(StoreBytes(base_), before);
    fs::remove_all(PageDir(base_) / "ldate.dat.new");
  }

  // Leftovers of a killed run: new store files never committed, old versions kept while
  // committing, a commit record's temporary. The next run removes them.
  {
    for (const char* name :
         {"stock.dat.new", "tcode.dat.new", "ldate.dat.old", "commit.rec.tmp-1-2-3"})
      testdata::WriteFileBytes(PageDir(base_) / name, "left");
    ASSERT_FALSE(StrayFiles(base_).empty());
    ASSERT_EQ(Run().FailedDays(), 0);
    EXPECT_TRUE(StrayFiles(base_).empty());
    ExpectFullStore(days_);
  }

  // A folder where tcode.dat was: tcode.dat cannot be replaced, so neither is any other file.
  {
    const fs::path tcode = TcodePath(base_);
    const std::string tcodeBytes = testdata::ReadFileBytes(tcode);
    fs::remove(tcode);
    fs::create_directories(tcode / "blocker");
    try {
      Run();
      ADD_FAILURE() << "the run went ahead with a folder in place of tcode.dat";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(tcode.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(testdata::ReadFileBytes(StockDatPath(base_)), before[0]);
    EXPECT_EQ(testdata::ReadFileBytes(LdatePath(base_)), before[2]);
    EXPECT_TRUE(fs::is_directory(tcode / "blocker"));
    EXPECT_TRUE(StrayFiles(base_).empty());
    fs::remove_all(tcode);
    testdata::WriteFileBytes(tcode, tcodeBytes);
  }

  // And the store mends on the next good run.
  EXPECT_EQ(Run().FailedDays(), 0);
  ExpectFullStore(days_);
}

// Hand-written quote files served through a file:// address.
class QuoteFileCasesTest : public ::testing::Test {
 protected:
  void Put(year_month_day day, const std::string& utf8Lines) {
    testdata::WriteZip(root_ / testdata::ArchiveRelativePath(day),
                       {{testdata::QuoteStem(day) + ".csv", Utf8ToCp932(utf8Lines)}});
  }
  UpdateOutcome Run(year_month_day date) {
    QuoteClient client;
    return RunUpdate(base_, "file://" + root_.string() + "/", date, client, RunControl{});
  }

  testdata::TempDir dir_{"torivane-cases"};
  fs::path root_ = dir_.path() / "k_data";
  fs::path base_ = dir_.path() / "data";
};

TEST_F(QuoteFileCasesTest, StockListOrderAndMatchingFollowTheQuoteFiles) {
  const year_month_day wed{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  const std::string header = "日付,コード,市場,銘柄名,始値,高値,安値,終値,出来高\r\n";
  // The newest day has no line with selector 11: it is listed, but gives no stock list.
  Put(wed, header + "d,1301,12,極洋,1,1,1,100,5\r\n");
  // The stock list comes from here; 1305 appears twice.
  Put(DaysBefore(wed, 1), header +
                              "d,1301,11,極洋,1,1,1,100,5\r\n"
                              "d,1305,11,大和ハウス,1,1,1,200,5\r\n"
                              "d,1310,11,東洋ｼｽﾃﾑ,1,1,1,300,5\r\n"
                              "d,1305,11,大和ハウス２,1,1,1,205,5\r\n"
                              "d,1320,11,価格なし,1,1,1,,5\r\n");
  // Out of order, a stock missing from the list, and unusable lines.
  Put(DaysBefore(wed, 2),
      "d,1310,11,東洋ｼｽﾃﾑ,1,1,1,310,5\n"
      "d,1301,11,極洋,1,1,1,110,5\n"
      "d,1400,11,新顔,1,1,1,999,5\n"
      "d,1305 ,11,大和ハウス,1,1,1,1,5\n"
      "d,1310,11,東洋ｼｽﾃﾑ,1,1,1,250.5,5\n"
      "d,1305,11,大和ハウス,1,1,1,210,5\n");
  // Weekend: nothing on the server. Friday: one stock only, and a short quote file day.
  Put(DaysBefore(wed, 5), "d,1305,11,x,1,1,1,190,5\r\n");
  Put(DaysBefore(wed, 6), "x\r\n");

  const UpdateOutcome outcome = Run(wed);
  EXPECT_EQ(outcome.FailedDays(), 0);
  EXPECT_EQ(LoadLines(TcodePath(base_)), (Lines{"1301;;極洋", "1305;;大和ハウス", "1310;;東洋ｼｽﾃﾑ",
                                                "1305;;大和ハウス２", "1320;;価格なし"}));
  EXPECT_EQ(LoadLines(LdatePath(base_)),
            (Lines{"2024/06/05", "2024/06/04", "2024/06/03", "2024/05/31"}));
  const std::vector<Rec> expected = {
      {0, 1, 100}, {1, 1, 200}, {2, 1, 300},
      {3, 1, 205},                            // the second 1305 matches at the match position
      {2, 2, 310}, {0, 2, 110}, {1, 2, 210},  // found by the second scan, then in order
      {1, 3, 190}};
  EXPECT_EQ(Records(base_), expected);
  // Cached day without data on the server, and a quote file under 10 bytes: no data.
  EXPECT_EQ(fs::file_size(PageDir(base_) / "T240601.zip"), 0u);
}

TEST_F(QuoteFileCasesTest, AsManyStocksAsSixteenBitIndexesHold) {
  const year_month_day day{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  std::string lines;
  for (int i = 0; i < 32768; ++i) lines += "d," + std::to_string(10000 + i) + ",11,n,1,1,1,5,1\n";
  Put(day, lines);
  EXPECT_EQ(Run(day).FailedDays(), 0);
  const std::vector<PriceRecord> records = ReadAllRecords(StockDatPath(base_));
  ASSERT_EQ(records.size(), 32768u);
  EXPECT_EQ(records.back().stock, 32767);
  const Lines before = LoadLines(TcodePath(base_));
  ASSERT_EQ(before.size(), 32768u);

  // One more is refused, and the store stays as it was.
  fs::remove(PageDir(base_) / "T240605.csv");
  fs::remove(PageDir(base_) / "T240605.zip");
  Put(day, lines + "d,99999,11,n,1,1,1,5,1\n");
  try {
    Run(day);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("32768"), std::string::npos) << e.what();
  }
  EXPECT_EQ(LoadLines(TcodePath(base_)), before);
  EXPECT_TRUE(StrayFiles(base_).empty());
}

// The resident memory's peak since the last reset; 0 where the system keeps no such figure.
int64_t PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  int64_t kb = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> kb) return kb;
  }
  return 0;
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

TEST_F(QuoteFileCasesTest, QuoteFilesAreReadAsAStream) {
  // 2 MiB of empty lines around two stocks: kept whole, as lines, that is over 100 MiB.
  const year_month_day day{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  {
    std::string text = "d,1301,11,極洋,1,1,1,100,1\r\n" + std::string(size_t{2} << 20, '\n') +
                       "d,1332,11,日水,1,1,1,200,1\r\n";
    Put(day, text);
  }
  if (!ResetPeakResident() || PeakResidentKb() == 0) GTEST_SKIP() << "no peak memory figure";
  const int64_t startKb = PeakResidentKb();
  EXPECT_EQ(Run(day).FailedDays(), 0);
  EXPECT_LT(PeakResidentKb() - startKb, 32 * 1024) << "from " << startKb << " kB";
  EXPECT_EQ(LoadLines(TcodePath(base_)), (Lines{"1301;;極洋", "1332;;日水"}));
  EXPECT_EQ(ReadAllRecords(StockDatPath(base_)).size(), 2u);
}

TEST_F(QuoteFileCasesTest, FilesOverTheCapFailTheDayAndLeaveTheCache) {
  const year_month_day day{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  Put(day, "d,1301,11,極洋,1,1,1,100,1\r\n");
  const fs::path zip = PageDir(base_) / "T240605.zip";
  const fs::path csv = PageDir(base_) / "T240605.csv";
  // Cached by an earlier run: a quote file, then an archive, over the cap (sparse files).
  fs::create_directories(PageDir(base_));
  for (const auto& [file, cap] :
       {std::pair{csv, kMaxQuoteFileBytes}, std::pair{zip, kMaxArchiveBytes}}) {
    fs::copy_file(root_ / testdata::ArchiveRelativePath(day), zip,
                  fs::copy_options::overwrite_existing);
    { std::ofstream(file, std::ios::app); }
    fs::resize_file(file, static_cast<std::uintmax_t>(cap) + 1);
    EXPECT_EQ(Run(day).FailedDays(), 1);
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(csv));
  }
  // Fetched afresh, the day is read.
  EXPECT_EQ(Run(day).FailedDays(), 0);
  EXPECT_EQ(LoadLines(TcodePath(base_)), Lines{"1301;;極洋"});
}

TEST_F(QuoteFileCasesTest, TheRunDatesOwnNotFoundIsNormal) {
  const year_month_day wed{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  Put(DaysBefore(wed, 1), "d,1301,11,極洋,1,1,1,100,5\r\n");
  const UpdateOutcome outcome = Run(wed);
  EXPECT_EQ(outcome.result, UpdateResult::kDone);
  EXPECT_EQ(outcome.message, "データ更新完了");
  EXPECT_EQ(LoadLines(LdatePath(base_)), Lines{"2024/06/04"});
  EXPECT_FALSE(fs::exists(PageDir(base_) / "T240605.zip"));
}

}  // namespace
}  // namespace torivane
