// The data update run against a real HTTP server on 127.0.0.1 serving generated archives,
// and against file:// folders holding hand-written quote files.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "base/clock_text.h"
#include "base/file_io.h"
#include "base/textfile.h"
#include "market/market_model.h"
#include "market/quote_gen.h"
#include "store/store_files.h"
#include "store/store_stamp.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "update/quote_fetcher.h"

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

// The store files' bytes and the store's stamp, to tell whether a run left them alone.
std::vector<std::string> StoreBytes(const fs::path& base) {
  return {testdata::ReadFileBytes(StockDatPath(base)), testdata::ReadFileBytes(TcodePath(base)),
          testdata::ReadFileBytes(LdatePath(base)), testdata::ReadFileBytes(StampPath(base))};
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
    market::MarketParams params;
    params.stocks = 25;
    params.gapShare = 0;
    params.seed = 7;
    market::MarketYear year = market::WriteMarketYear(www_ / "k_data", kRunDate, params);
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
    control.transfer = [this](int64_t received, int64_t, int) {
      bytesSeen_ = std::max(bytesSeen_, received);
    };
    return RunUpdate(base_, url_, date, client, control);
  }

  UpdateOutcome RunAllowingMissingDays() {
    QuoteClient client(settings_);
    return RunUpdate(base_, url_, kRunDate, client, RunControl{}, /*allowMissingDays=*/true);
  }

  static std::string Target(year_month_day d) {
    return "/k_data/" + market::ArchiveRelativePath(d);
  }
  fs::path Cached(year_month_day d, const char* ext = ".zip") const {
    return PageDir(base_) / (market::QuoteStem(d) + ext);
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
  market::Market market_;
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
  EXPECT_EQ(outcome.newTradingDays, static_cast<int>(days_.size()));
  EXPECT_EQ(outcome.summary,
            "新しい取引日: " + std::to_string(days_.size()) + " 日。最新の取引日: 2024/06/03。");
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

  // One request per calendar day (several at once, so in no fixed order); days without an
  // archive are cached as "no data" markers.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 365u);
  std::set<std::string> targets;
  for (const auto& r : requests) {
    targets.insert(r.target);
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  }
  EXPECT_EQ(targets.size(), 365u);
  EXPECT_TRUE(targets.contains(Target(kRunDate)));
  EXPECT_TRUE(targets.contains(Target(DaysBefore(kRunDate, 364))));
  const year_month_day sunday = DaysBefore(kRunDate, 1);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(sunday)), kNoDataMarker);
  EXPECT_FALSE(fs::exists(Cached(sunday, ".csv")));
  EXPECT_GT(fs::file_size(Cached(kRunDate, ".csv")), 1000u);
  EXPECT_TRUE(StrayFiles(base_).empty());

  // The store's stamp describes the new stock.dat, for readers to check it against.
  const std::string stock = testdata::ReadFileBytes(StockDatPath(base_));
  const std::optional<StoreStamp> stamp = ReadStoreStamp(base_);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->stockBytes, stock.size());
  EXPECT_EQ(stamp->stockCrc, StockCrc(0, stock.data(), stock.size()));
}

TEST_F(UpdateRunTest, LaterRunsRequestOnlyTheDaysNotCached) {
  Run();
  const uint64_t generation = ReadStoreStamp(base_)->generation;
  server_.ClearRequests();
  Run();
  EXPECT_EQ(server_.Requests().size(), 0u);
  ExpectFullStore(days_);
  EXPECT_EQ(ReadStoreStamp(base_)->generation, generation + 1);  // each store is a new one

  // Two days later, with no new archives: the run date's "not found" is never kept, as its
  // quotes may not be out yet; yesterday's is not kept either, as this run got no archive
  // that shows the address is right. The store is rebuilt from the cache all the same.
  const year_month_day wednesday = DaysBefore(kRunDate, -2);
  const year_month_day tuesday = DaysBefore(kRunDate, -1);
  const UpdateOutcome fromCache = Run(wednesday);
  EXPECT_EQ(fromCache.result, UpdateResult::kDone) << fromCache.message;
  // Nothing new came, and the end says so beside the completion text.
  EXPECT_EQ(fromCache.message, "データ更新完了");
  EXPECT_EQ(fromCache.newTradingDays, 0);
  EXPECT_EQ(fromCache.summary,
            "新しい取引日はありませんでした。最新の取引日: 2024/06/03。まだデータのない平日: "
            "2024/06/04、2024/06/05。");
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
  EXPECT_EQ(testdata::ReadFileBytes(Cached(saturday)), kNoDataMarker);
}

TEST_F(UpdateRunTest, FailedDaysAreNotCachedAndAreFetchedAgain) {
  settings_.lowSpeedSeconds = 1;
  // Never three server failures in a row (that would stop the run): days_[3] comes between.
  const std::vector<year_month_day> broken = {days_[1], days_[2], days_[4], days_[5]};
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
  const std::string expected = "データを更新できませんでした。4 日分を取得できませんでした。\n" +
                               DateText(broken[0]) + "  サーバーの応答が HTTP 500 でした\n" +
                               DateText(broken[1]) + "  転送が途中で切れました";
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
  // requested again (two of them fail again: served from the cache, the days between
  // them no longer break the row, and three failures in a row would stop the run);
  // everything else comes from the cache.
  server_.ClearReplies();
  server_.SetReply(Target(broken[0]), HttpReply::kServerError);
  server_.SetReply(Target(broken[3]), HttpReply::kCutBody);
  server_.ClearRequests();
  const UpdateOutcome partial = RunAllowingMissingDays();
  EXPECT_EQ(partial.result, UpdateResult::kDoneWithoutFailed);
  EXPECT_TRUE(partial.StoreReplaced());
  EXPECT_TRUE(partial.message.starts_with("データ更新完了\n2 日分を取得できませんでした。"))
      << partial.message;
  EXPECT_EQ(server_.Requests().size(), 4u);
  std::vector<year_month_day> fetched;
  for (const auto& d : days_)
    if (d != broken[0] && d != broken[3]) fetched.push_back(d);
  ExpectFullStore(fetched);

  server_.ClearReplies();
  server_.ClearRequests();
  const UpdateOutcome again = Run();
  EXPECT_EQ(again.FailedDays(), 0);
  EXPECT_EQ(again.message, "データ更新完了");
  EXPECT_EQ(server_.Requests().size(), 2u);
  ExpectFullStore(days_);
}

TEST_F(UpdateRunTest, ManyFailedDaysAreListedUpToTen) {
  // Every other trading day, so that the days read between them keep the run going.
  for (int d = 0; d < 13; ++d) server_.SetReply(Target(days_[2 * d]), HttpReply::kServerError);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.FailedDays(), 13);
  EXPECT_EQ(outcome.failures.size(), 13u);
  EXPECT_NE(outcome.message.find(DateText(days_[18]) + "  "), std::string::npos);
  EXPECT_EQ(outcome.message.find(DateText(days_[20]) + "  "), std::string::npos);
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

// A server that takes connections and never answers: after a few seconds the progress says
// that the run waits for it; every day is told with its own cause (the days waiting behind
// the first one never read as a failure to resolve the host); a first run speaks of no
// earlier data.
TEST_F(UpdateRunTest, ServerThatNeverAnswersIsToldAsItHappens) {
  settings_.totalSeconds = 2;
  settings_.waitNoticeSeconds = 1;
  for (int d = 0; d < 12; ++d) server_.SetReply(Target(DaysBefore(kRunDate, d)), HttpReply::kStall);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kUnreachable);
  ASSERT_EQ(outcome.FailedDays(), kUnreachableDaysToStop);
  for (const FailedDay& day : outcome.failures) {
    EXPECT_TRUE(day.cause.starts_with("時間内に応答がありません (")) << day.cause;
    EXPECT_EQ(day.cause.find("resolve"), std::string::npos) << day.cause;
  }
  EXPECT_EQ(outcome.message.find("以前のデータ"), std::string::npos) << outcome.message;
  EXPECT_TRUE(std::any_of(progress_.begin(), progress_.end(), [](const std::string& text) {
    return text == "2024/06/03 サーバーの応答を待っています (1 秒)";
  }));
}

// Every day failing for the same local reason (here files that cannot grow, as on a full
// disk): the headline names that cause instead of the address.
TEST_F(UpdateRunTest, CommonCauseOfEveryDayIsTheHeadline) {
  UpdateOutcome outcome;
  {
    testdata::FileSizeLimit limit(100);
    ASSERT_TRUE(limit.set());
    outcome = Run();
  }
  EXPECT_EQ(outcome.result, UpdateResult::kNothingRead);
  EXPECT_GT(outcome.FailedDays(), 100);
  EXPECT_NE(outcome.message.find("どの日も同じ原因です: " + SystemErrorText(EFBIG)),
            std::string::npos)
      << outcome.message;
  EXPECT_EQ(outcome.message.find("アドレスを確認"), std::string::npos) << outcome.message;
}

// Every file of page/ (name and bytes) after a run, the lock file aside.
std::map<std::string, std::string> PageFiles(const fs::path& base) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(PageDir(base))) {
    const std::string name = e.path().filename().string();
    if (name != "update.lock") files[name] = testdata::ReadFileBytes(e.path());
  }
  return files;
}

TEST_F(UpdateRunTest, SeveralConnectionsBuildTheSameStoreAndCacheAsOne) {
  // Random delays: with several requests in flight the answers come back out of order.
  server_.SetDelay(std::chrono::milliseconds(0), std::chrono::milliseconds(20), 42);
  std::map<int, std::map<std::string, std::string>> pages;
  for (const int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    settings_.connections = connections;
    base_ = dir_.path() / ("data" + std::to_string(connections));
    server_.ClearRequests();
    const int connectionsBefore = server_.Connections();
    const UpdateOutcome outcome = Run();
    EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
    ExpectFullStore(days_);
    pages[connections] = PageFiles(base_);
    // Progress still counts the days done, in order.
    ASSERT_EQ(fractions_.size(), 366u);
    for (int i = 0; i <= 365; ++i) EXPECT_EQ(fractions_[i], std::make_pair(i, 365));
    fractions_.clear();

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 365u);
    int mostInFlight = 0;
    for (const auto& r : requests) mostInFlight = std::max(mostInFlight, r.inFlight);
    const int opened = server_.Connections() - connectionsBefore;
    if (connections == 1) {
      // One request after the other, newest day first, over one kept-alive connection.
      for (int i = 0; i < 365; ++i)
        EXPECT_EQ(requests[i].target, Target(DaysBefore(kRunDate, i))) << i;
      EXPECT_EQ(mostInFlight, 1);
      EXPECT_EQ(opened, 1);
    } else {
      EXPECT_GE(mostInFlight, 2);
      EXPECT_LE(mostInFlight, 4);
      EXPECT_LE(opened, 4);
    }
  }
  EXPECT_EQ(pages[1].size(), pages[4].size());
  EXPECT_TRUE(pages[1] == pages[4]) << "page/ differs between one and four connections";
}

TEST_F(UpdateRunTest, BusyServerIsAskedAgainLaterAndOneRequestAtATime) {
  server_.SetRetryAfter("1");
  // Answers that take a while, so that requests would overlap if the run kept asking several
  // at once.
  server_.SetDelay(std::chrono::milliseconds(2), std::chrono::milliseconds(6));
  for (const HttpReply busy : {HttpReply::kTooMany, HttpReply::kUnavailable}) {
    SCOPED_TRACE(busy == HttpReply::kTooMany ? "429" : "503");
    fs::remove_all(base_);
    server_.ClearRequests();
    const std::string busyTarget = Target(days_[5]);
    server_.SetReply(busyTarget, busy, /*times=*/1);
    const UpdateOutcome outcome = Run();
    EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
    ExpectFullStore(days_);

    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 366u);
    std::vector<std::chrono::steady_clock::time_point> asked;
    for (const auto& r : requests)
      if (r.target == busyTarget) asked.push_back(r.arrived);
    ASSERT_EQ(asked.size(), 2u);
    // Asked again no sooner than the server said, and from then on one request at a time.
    EXPECT_GE(asked[1] - asked[0], std::chrono::seconds(1));
    for (const auto& r : requests) {
      if (r.arrived >= asked[1]) {
        EXPECT_EQ(r.inFlight, 1) << r.target;
      }
    }
  }
}

// A server that serves one connection per client and closes the others unanswered: the
// update falls back to fewer connections instead of failing those days.
TEST_F(UpdateRunTest, ConnectionsClosedUnansweredHalveTheConnections) {
  server_.SetConnectionLimit(1);
  ASSERT_EQ(settings_.connections, 4);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
  EXPECT_GT(server_.RefusedConnections(), 0);
  ExpectFullStore(days_);
}

// 401 and 403 stop the run at the first answer: no request after it, the login named as
// the cause. The login handed over is what the server gets.
TEST_F(UpdateRunTest, RefusedLoginStopsTheRunAtOnce) {
  settings_.login = ServerLogin{"alice", "pw"};
  for (const int connections : {4, 1}) {
    for (const int status : {401, 403}) {
      SCOPED_TRACE(std::to_string(status) + " with " + std::to_string(connections));
      settings_.connections = connections;
      base_ = dir_.path() / ("refused" + std::to_string(status) + std::to_string(connections));
      server_.WaitUntilQuiet();  // each run's requests counted whole and alone
      server_.ClearRequests();
      server_.SetDefaultReply({status});
      const UpdateOutcome outcome = Run();
      server_.WaitUntilQuiet();
      EXPECT_EQ(outcome.result, UpdateResult::kLoginRefused);
      EXPECT_NE(outcome.message.find("ログインを拒否"), std::string::npos) << outcome.message;
      EXPECT_NE(outcome.message.find("HTTP " + std::to_string(status)), std::string::npos)
          << outcome.message;
      EXPECT_FALSE(outcome.StoreReplaced());
      const auto requests = server_.Requests();
      ASSERT_FALSE(requests.empty());
      EXPECT_LE(requests.size(), static_cast<size_t>(connections));
      EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWxpY2U6cHc=");  // alice:pw
    }
  }
}

TEST_F(UpdateRunTest, CancelDuringSeveralTransfersEndsAtOnceAndLeavesTheStore) {
  Run();
  const auto before = StoreBytes(base_);
  const auto cacheBefore = PageFiles(base_);
  for (int d = 0; d < 4; ++d) {
    fs::remove(Cached(days_[d]));
    fs::remove(Cached(days_[d], ".csv"));
    server_.SetReply(Target(days_[d]), HttpReply::kStallBody);
  }
  std::atomic<bool> cancel{false};
  RunControl control;
  control.cancel = &cancel;
  QuoteClient client;  // default time-outs: only the cancel flag ends these transfers
  auto running = std::async(std::launch::async,
                            [&] { return RunUpdate(base_, url_, kRunDate, client, control); });
  for (int d = 0; d < 4; ++d)
    ASSERT_TRUE(server_.WaitForRequest(Target(days_[d]), std::chrono::seconds(60)));
  const auto cancelled = std::chrono::steady_clock::now();
  cancel = true;
  const UpdateOutcome outcome = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
  EXPECT_EQ(outcome.result, UpdateResult::kCancelled);
  EXPECT_EQ(StoreBytes(base_), before);
  EXPECT_TRUE(StrayFiles(base_).empty());
  // The cache holds what it held, less the four days that were on their way.
  auto cacheAfter = cacheBefore;
  for (int d = 0; d < 4; ++d) {
    cacheAfter.erase(Cached(days_[d]).filename().string());
    cacheAfter.erase(Cached(days_[d], ".csv").filename().string());
  }
  EXPECT_TRUE(PageFiles(base_) == cacheAfter);
}

// What a kill or a power cut can leave of files renamed into the cache without a flush: an
// archive or quote file empty or cut short, zeros in place of its bytes, one of the pair
// gone. The next run fetches or unpacks such days again and builds the store a clean run
// builds, byte for byte.
TEST_F(UpdateRunTest, TornCacheFilesAreFetchedOrUnpackedAgain) {
  Run();
  const auto clean = StoreBytes(base_);
  const auto cut = [](const fs::path& file, double share) {
    fs::resize_file(file, static_cast<std::uintmax_t>(fs::file_size(file) * share));
  };
  const auto zeros = [](const fs::path& file) {
    testdata::WriteFileBytes(file, std::string(fs::file_size(file), '\0'));
  };
  const year_month_day saturday = DaysBefore(kRunDate, 2);
  struct Torn {
    year_month_day day;
    std::function<void(const fs::path& zip, const fs::path& csv)> tear;
    bool fetched;  // the archive is asked for again (else only unpacked again)
  } torn[] = {
      {days_[3], [&](auto& zip, auto&) { cut(zip, 0); }, true},
      {days_[5], [&](auto& zip, auto& csv) { cut(zip, 0), cut(csv, 0); }, true},
      {days_[7], [&](auto& zip, auto&) { cut(zip, 0.5); }, true},
      {days_[9], [&](auto& zip, auto&) { zeros(zip); }, true},
      {days_[11], [&](auto&, auto& csv) { cut(csv, 0); }, false},
      {days_[13], [&](auto&, auto& csv) { cut(csv, 0.5); }, false},
      {days_[15], [&](auto&, auto& csv) { zeros(csv); }, false},
      {days_[17], [&](auto& zip, auto&) { fs::remove(zip); }, true},
      {days_[19],
       [&](auto&, auto& csv) {
         testdata::WriteFileBytes(csv, "PK\x03\x04 this is no longer an archive");
       },
       false},
      // A marker never reached the disk: the weekend is asked again and marked again.
      {saturday, [&](auto& zip, auto&) { cut(zip, 0); }, true},
  };
  for (const Torn& t : torn) t.tear(Cached(t.day), Cached(t.day, ".csv"));
  server_.ClearRequests();

  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
  // The three store files as the clean run wrote them; the stamp's generation counts runs.
  const auto storeFiles = [](std::vector<std::string> bytes) {
    bytes.pop_back();
    return bytes;
  };
  EXPECT_EQ(storeFiles(StoreBytes(base_)), storeFiles(clean));
  for (const Torn& t : torn) {
    SCOPED_TRACE(DateText(t.day));
    EXPECT_EQ(server_.CountRequests(Target(t.day)), t.fetched ? 1 : 0);
  }
  int fetched = 0;
  for (const Torn& t : torn) fetched += t.fetched;
  EXPECT_EQ(server_.Requests().size(), static_cast<size_t>(fetched));
  EXPECT_EQ(testdata::ReadFileBytes(Cached(saturday)), kNoDataMarker);

  // A cached archive that no longer reads as one is fetched again in the same run.
  testdata::WriteFileBytes(Cached(days_[21]), "PK\x03\x04 this is no longer an archive");
  fs::remove(Cached(days_[21], ".csv"));
  server_.ClearRequests();
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(storeFiles(StoreBytes(base_)), storeFiles(clean));
  EXPECT_TRUE(StrayFiles(base_).empty());
}

// A 200 answer that cannot be a ZIP archive (a captive portal's page, an empty or tiny body)
// fails its day with the cause and leaves nothing in the cache; a weekend answered so is
// no "no data" day either. Once the server answers properly, every day comes in.
TEST_F(UpdateRunTest, AnswersThatAreNoArchiveFailTheirDayAndAreNeverCached) {
  const year_month_day sunday = DaysBefore(kRunDate, 1);
  const struct {
    year_month_day day;
    HttpReply reply;
    const char* cause;
  } answers[] = {
      {days_[0], HttpReply::kEmptyOk, "サーバーの応答が空でした"},
      {sunday, HttpReply::kEmptyOk, "サーバーの応答が空でした"},
      {days_[2], HttpReply::kTinyOk, "サーバーの応答が短すぎて ZIP 書庫ではありません (5 バイト)"},
      {days_[4], HttpReply::kHtmlOk, "サーバーの応答が ZIP 書庫ではありません (text/html)"},
  };
  for (const auto& a : answers) server_.SetReply(Target(a.day), a.reply);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDaysFailed);
  for (const auto& a : answers) {
    SCOPED_TRACE(DateText(a.day));
    EXPECT_NE(outcome.message.find(DateText(a.day) + "  " + a.cause), std::string::npos)
        << outcome.message;
    EXPECT_FALSE(fs::exists(Cached(a.day)));
  }
  EXPECT_TRUE(StrayFiles(base_).empty());

  server_.ClearReplies();
  server_.ClearRequests();
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  EXPECT_EQ(server_.Requests().size(), std::size(answers));
  ExpectFullStore(days_);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(sunday)), kNoDataMarker);
}

// An archive whose quote lines are dated another day (a mirror or proxy serving yesterday's
// file under today's name) fails its day and is never cached or stored, whether the server
// sends it or an earlier run left it in the cache.
TEST_F(UpdateRunTest, ArchivesOfAnotherDayFailTheirDayAndAreNeverCached) {
  const year_month_day day = days_[1];
  const fs::path served = www_ / "k_data" / market::ArchiveRelativePath(day);
  const std::string rightBytes = testdata::ReadFileBytes(served);
  const auto writeWrong = [&](const fs::path& file) {
    market::WriteZip(
        file, {{market::QuoteStem(day) + ".csv", market::QuoteFileText(market_, 2, days_[2])}});
  };
  writeWrong(served);
  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDaysFailed);
  ASSERT_EQ(outcome.FailedDays(), 1);
  EXPECT_EQ(outcome.failures[0].date, DateText(day));
  EXPECT_NE(outcome.failures[0].cause.find(DateText(days_[2])), std::string::npos)
      << outcome.failures[0].cause;
  EXPECT_NE(outcome.failures[0].cause.find(DateText(day)), std::string::npos);
  EXPECT_FALSE(fs::exists(Cached(day)));
  EXPECT_FALSE(fs::exists(Cached(day, ".csv")));
  EXPECT_FALSE(fs::exists(StockDatPath(base_)));

  // The server mended; then the wrong archive lands in the cache: the run asks again.
  testdata::WriteFileBytes(served, rightBytes);
  ASSERT_EQ(Run().result, UpdateResult::kDone);
  writeWrong(Cached(day));
  fs::remove(Cached(day, ".csv"));
  server_.ClearRequests();
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  EXPECT_EQ(server_.CountRequests(Target(day)), 1);
  ExpectFullStore(days_);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(day)), rightBytes);
}

// Three days in a row that the server fails (no answer in time, 5xx, 429) stop the run with
// the cause, however the failures mix; one a second apart, the run ends after three. A 429 or
// 503 counts only once it has been asked again as often as the fetcher asks a busy server.
TEST_F(UpdateRunTest, ServerFailuresInARowStopTheRun) {
  server_.SetRetryAfter("1");
  const struct {
    const char* what;
    std::vector<testdata::HttpStatusReply> replies;  // the run date first, then back
    std::string cause;
  } cases[] = {
      {"a gateway giving up after a second", {{504, std::chrono::seconds(1)}}, "HTTP 504"},
      {"too many requests", {{429}}, "HTTP 429"},
      {"mixed", {{503}, {429}, {500}}, "HTTP 500"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base_ = dir_.path() / ("data" + std::to_string(++n));
    server_.ClearReplies();
    server_.ClearRequests();
    if (c.replies.size() == 1) {
      server_.SetDefaultReply(c.replies[0]);
    } else {
      for (size_t d = 0; d < c.replies.size(); ++d)
        server_.SetReply(Target(DaysBefore(kRunDate, static_cast<int>(d))), c.replies[d]);
    }
    const UpdateOutcome outcome = Run();
    EXPECT_EQ(outcome.result, UpdateResult::kUnreachable);
    // The three days that stopped the run, each asked once, or again after each wait for a
    // busy answer; later days may have been on their way, but none of them counted.
    ASSERT_EQ(outcome.failures.size(), static_cast<size_t>(kUnreachableDaysToStop));
    for (int d = 0; d < kUnreachableDaysToStop; ++d) {
      const int status = c.replies[c.replies.size() == 1 ? 0 : d].status;
      const int asked = status == 429 || status == 503 ? 1 + kMaxRetriesPerDay : 1;
      EXPECT_EQ(server_.CountRequests(Target(DaysBefore(kRunDate, d))), asked) << d;
      EXPECT_EQ(outcome.failures[d].date, DateText(DaysBefore(kRunDate, d)));
    }
    EXPECT_NE(outcome.message.find("3 日続けて取得できなかったため中断しました"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find(c.cause), std::string::npos) << outcome.message;
    EXPECT_FALSE(fs::exists(StockDatPath(base_)));
  }
}

// A weekday the server had no archive for is asked again while it is recent, so an archive
// published late comes in; weekends and older weekdays keep their markers.
TEST_F(UpdateRunTest, RecentNotFoundWeekdaysAreAskedAgain) {
  const year_month_day recent = days_[2];  // 4 days before the run date
  const year_month_day older = days_[15];  // 3 weeks before
  std::map<year_month_day, std::string> held;
  for (const year_month_day& d : {recent, older}) {
    const fs::path file = www_ / "k_data" / market::ArchiveRelativePath(d);
    held[d] = testdata::ReadFileBytes(file);
    fs::remove(file);
  }
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(recent)), kNoDataMarker);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(older)), kNoDataMarker);

  // A failure when asked again changes nothing: the day stays marked, the run goes on.
  server_.SetReply(Target(recent), HttpReply::kServerError);
  server_.ClearRequests();
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(testdata::ReadFileBytes(Cached(recent)), kNoDataMarker);

  server_.ClearReplies();
  for (const auto& [d, bytes] : held)
    testdata::WriteFileBytes(www_ / "k_data" / market::ArchiveRelativePath(d), bytes);
  server_.ClearRequests();
  EXPECT_EQ(Run().result, UpdateResult::kDone);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, Target(recent));
  std::vector<year_month_day> expected;
  for (const auto& d : days_)
    if (d != older) expected.push_back(d);
  ExpectFullStore(expected);
}

// Links planted in page/ are never written through: a link where a cache file should be
// fails its day naming it, one at an old temporary name is removed, one in place of a store
// file stops the run naming it.
TEST_F(UpdateRunTest, SymbolicLinksInPageAreRefusedNotFollowed) {
  Run();
  const auto before = StoreBytes(base_);
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  testdata::WriteFileBytes(outside / "kept.csv", "keep");
  testdata::WriteFileBytes(outside / "kept.part", "keep");
  const year_month_day saturday = DaysBefore(kRunDate, 2);
  fs::remove(Cached(saturday));
  fs::create_symlink(outside / "made.zip", Cached(saturday));  // dangling
  fs::remove(Cached(days_[3], ".csv"));
  fs::create_symlink(outside / "kept.csv", Cached(days_[3], ".csv"));
  fs::remove(Cached(days_[5]));
  fs::create_symlink(outside / "kept.part",
                     PageDir(base_) / (market::QuoteStem(days_[5]) + ".zip.part"));

  const UpdateOutcome outcome = Run();
  EXPECT_EQ(outcome.result, UpdateResult::kDaysFailed);
  for (const fs::path& link : {Cached(saturday), Cached(days_[3], ".csv")}) {
    EXPECT_NE(outcome.message.find("シンボリックリンクです: " + link.string()), std::string::npos)
        << outcome.message;
  }
  EXPECT_EQ(testdata::FolderNames(outside), (std::vector<std::string>{"kept.csv", "kept.part"}));
  EXPECT_EQ(testdata::ReadFileBytes(outside / "kept.csv"), "keep");
  EXPECT_EQ(testdata::ReadFileBytes(outside / "kept.part"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Cached(days_[5]))));
  EXPECT_EQ(StoreBytes(base_), before);

  fs::remove(Cached(saturday));
  fs::remove(Cached(days_[3], ".csv"));
  fs::remove(StockDatPath(base_));
  fs::create_symlink(outside / "stock.dat", StockDatPath(base_));
  try {
    Run();
    ADD_FAILURE() << "the run went ahead with a link in place of stock.dat";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(StockDatPath(base_).string()), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(testdata::FolderNames(outside), (std::vector<std::string>{"kept.csv", "kept.part"}));
}

// A user name and password in the address never show: "user:***@" in every text.
TEST_F(UpdateRunTest, PasswordInTheAddressIsNeverShown) {
  server_.SetReply(Target(days_[1]), HttpReply::kServerError);
  const std::string withPassword =
      "http://user:s3cret@" + server_.Url().substr(std::string("http://").size()) + "k_data/";
  QuoteClient client;
  const UpdateOutcome failed = RunUpdate(base_, withPassword, kRunDate, client, RunControl{});
  EXPECT_EQ(failed.result, UpdateResult::kDaysFailed);
  const UpdateOutcome nothing =
      RunUpdate(dir_.path() / "empty", withPassword + "typo/", kRunDate, client, RunControl{});
  EXPECT_EQ(nothing.result, UpdateResult::kNothingRead);
  for (const UpdateOutcome* o : {&failed, &nothing}) {
    EXPECT_NE(o->message.find("http://user:***@127.0.0.1:"), std::string::npos) << o->message;
    for (const std::string& text : {o->message, o->statusText, o->address})
      EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  }
}

TEST_F(UpdateRunTest, HostileEntryNamesWriteNothingOutsidePage) {
  const year_month_day day = days_[0];
  const std::string stem = market::QuoteStem(day);
  market::WriteZip(www_ / "k_data" / market::ArchiveRelativePath(day),
                   {{"../" + stem + ".csv", "x,1301,11,evil,0,0,0,1\r\n"},
                    {"../../evil.txt", "x"},
                    {"page/../../evil2.txt", "x"},
                    {(dir_.path() / "evil3.txt").string(), "x"},
                    {stem + ".csv", market::QuoteFileText(market_, 0, day)}});
  EXPECT_EQ(Run().FailedDays(), 0);
  ExpectFullStore(days_);
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"www", "data"}));
  std::set<std::string> data;
  for (const auto& e : fs::directory_iterator(base_)) data.insert(e.path().filename().string());
  EXPECT_EQ(data, std::set<std::string>{"page"});
  EXPECT_EQ(testdata::ReadFileBytes(Cached(day, ".csv")), market::QuoteFileText(market_, 0, day));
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
  // committing, a commit record's temporary, downloads and quote files half written. The
  // next run removes them.
  {
    for (const char* name :
         {"stock.dat.new", "tcode.dat.new", "ldate.dat.old", "commit.rec.tmp-1-2-3",
          "T240603.zip.part", "T240531.csv.tmp-99999999-1-2", "T240530.zip.tmp-1-2-3"})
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
    market::WriteZip(root_ / market::ArchiveRelativePath(day),
                     {{market::QuoteStem(day) + ".csv", Utf8ToCp932(utf8Lines)}});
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
  EXPECT_EQ(testdata::ReadFileBytes(PageDir(base_) / "T240601.zip"), kNoDataMarker);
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

TEST_F(QuoteFileCasesTest, CachedFilesOverTheCapAreFetchedOrUnpackedAgain) {
  const year_month_day day{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  Put(day, "d,1301,11,極洋,1,1,1,100,1\r\n");
  const fs::path zip = PageDir(base_) / "T240605.zip";
  const fs::path csv = PageDir(base_) / "T240605.csv";
  // Cached by an earlier run: a quote file, then an archive, over the cap (sparse files).
  // Neither is the day's: the day is unpacked or fetched again, and read.
  fs::create_directories(PageDir(base_));
  for (const auto& [file, cap] :
       {std::pair{csv, kMaxQuoteFileBytes}, std::pair{zip, kMaxArchiveBytes}}) {
    fs::copy_file(root_ / market::ArchiveRelativePath(day), zip,
                  fs::copy_options::overwrite_existing);
    { std::ofstream(file, std::ios::app); }
    fs::resize_file(file, static_cast<std::uintmax_t>(cap) + 1);
    EXPECT_EQ(Run(day).FailedDays(), 0);
    EXPECT_EQ(LoadLines(TcodePath(base_)), Lines{"1301;;極洋"});
    EXPECT_LT(fs::file_size(file), 1000u);
  }
  // An archive over the cap from the source fails the day and is not kept.
  fs::resize_file(root_ / market::ArchiveRelativePath(day),
                  static_cast<std::uintmax_t>(kMaxArchiveBytes) + 1);
  fs::remove(zip);
  const UpdateOutcome over = Run(day);
  EXPECT_EQ(over.FailedDays(), 1);
  EXPECT_NE(over.message.find("上限"), std::string::npos) << over.message;
  EXPECT_FALSE(fs::exists(zip));
}

// file://: only a missing file is "not found". Something there that cannot be read (a
// folder, a pipe that would wait for a writer, a file without read permission) fails its
// day at once with the cause, leaves no marker, and is read once it is a file.
TEST_F(QuoteFileCasesTest, FilesThatCannotBeReadFailTheirDayAtOnce) {
  const year_month_day wed{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  const year_month_day tue = DaysBefore(wed, 1);
  Put(wed, "d,1301,11,極洋,1,1,1,100,5\r\n");
  const fs::path archive = root_ / market::ArchiveRelativePath(tue);
  const std::string lines = "d,1301,11,極洋,1,1,1,90,5\r\n";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* cause;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(archive / "x"); }, "通常のファイルではありません"},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(archive.c_str(), 0644), 0); },
       "通常のファイルではありません"},
      {"no read permission",
       [&] {
         Put(tue, lines);
         fs::permissions(archive, fs::perms::none);
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "no read permission" && geteuid() == 0) continue;  // root reads
    fs::remove_all(base_);
    fs::remove_all(archive);
    fs::create_directories(archive.parent_path());
    c.make();
    auto running = std::async(std::launch::async, [&] { return Run(wed); });
    if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // Let a run blocked on the pipe go before failing.
      const int fd = ::open(archive.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      running.wait();
      FAIL() << "the run waited on " << archive;
    }
    const UpdateOutcome outcome = running.get();
    EXPECT_EQ(outcome.result, UpdateResult::kDaysFailed);
    EXPECT_NE(outcome.message.find(DateText(tue) + "  "), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find(c.cause), std::string::npos) << outcome.message;
    EXPECT_FALSE(fs::exists(PageDir(base_) / "T240604.zip"));
  }
  fs::remove_all(archive);
  Put(tue, lines);
  EXPECT_EQ(Run(wed).result, UpdateResult::kDone);
  EXPECT_EQ(Records(base_), (std::vector<Rec>{{0, 0, 100}, {0, 1, 90}}));
}

// A file:// path with a space works written as on disk and percent-encoded.
TEST_F(QuoteFileCasesTest, FileAddressesAreReadAsUrls) {
  const year_month_day wed{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(5)};
  const fs::path spaced = dir_.path() / "k data";
  market::WriteZip(spaced / market::ArchiveRelativePath(wed),
                   {{market::QuoteStem(wed) + ".csv", "d,1301,11,a,1,1,1,100,5\r\n"}});
  std::string encoded;
  for (const char c : spaced.string()) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  for (const std::string& url : {"file://" + spaced.string() + "/", "file://" + encoded + "/",
                                 "FILE://localhost" + encoded + "/"}) {
    SCOPED_TRACE(url);
    fs::remove_all(base_);
    QuoteClient client;
    const UpdateOutcome outcome = RunUpdate(base_, url, wed, client, RunControl{});
    EXPECT_EQ(outcome.result, UpdateResult::kDone) << outcome.message;
    EXPECT_EQ(Records(base_), (std::vector<Rec>{{0, 0, 100}}));
  }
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
