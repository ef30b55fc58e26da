// torivane-cli update, run as a process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/clock_text.h"
#include "market/market_model.h"
#include "market/quote_gen.h"
#include "store/store_files.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

constexpr year_month_day kRunDate{std::chrono::year(2024), std::chrono::month(6),
                                  std::chrono::day(3)};

class CliUpdateTest : public ::testing::Test {
 protected:
  CliUpdateTest() {
    market::MarketParams params;
    params.stocks = 40;
    days_ = market::WriteMarketYear(dir_.path() / "www" / "k_data", kRunDate, params).days;
  }

  // Runs the tool through the shell after `env` (variable settings); stdout and stderr land
  // in out_ and err_. The window's settings file is looked for in the scratch folder.
  int Cli(const std::string& args, const std::string& env = "") {
    const testdata::CliRun run = testdata::RunCli(
        dir_.path(), "--data-dir '" + base_.string() + "' " + args,
        "XDG_CONFIG_HOME='" + (dir_.path() / "config").string() + "' " + env + " ");
    out_ = run.out;
    err_ = run.err;
    return run.exitCode;
  }
  // Starts the update as a child process, waits until it asks for `stalled` and sends it
  // `signal`. Returns whether the new stock.dat was there at that moment.
  bool RunUntilStalledThenSignal(const std::string& url, const std::string& stalled, int signal) {
    const std::string dataDir = base_.string();
    const pid_t pid = fork();
    if (pid == 0) {
      // One request at a time: when the stalled day is asked for, every day before it is in
      // the cache and the new store is being written.
      execl(TORIVANE_CLI_PATH, TORIVANE_CLI_PATH, "--data-dir", dataDir.c_str(), "--quiet",
            "--quote-url", url.c_str(), "update", "--date", "2024-06-03", "--connections", "1",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    const bool reached = server_.WaitForRequest(stalled, std::chrono::seconds(120));
    EXPECT_TRUE(reached);
    const bool partial = fs::exists(PageDir(base_) / "stock.dat.new");
    kill(pid, signal);
    waitpid(pid, &status_, 0);
    return partial;
  }
  std::vector<std::string> StoreBytes() const {
    return {testdata::ReadFileBytes(StockDatPath(base_)), testdata::ReadFileBytes(TcodePath(base_)),
            testdata::ReadFileBytes(LdatePath(base_))};
  }

  testdata::TempDir dir_{"torivane-cli-update"};
  fs::path base_ = dir_.path() / "data";
  std::vector<year_month_day> days_;
  testdata::HttpServer server_{dir_.path() / "www"};
  std::string out_, err_;
  int status_ = 0;
};

TEST_F(CliUpdateTest, RunsTheUpdateAndReportsOnTheRightStreams) {
  ASSERT_EQ(Cli("--quote-url " + server_.Url() + "k_data update --date 2024-06-03"), 0) << err_;
  // Once, on stdout, with what the run brought; without a terminal the progress of each day
  // stays off stderr.
  const std::string summary =
      "新しい取引日: " + std::to_string(days_.size()) + " 日。最新の取引日: 2024/06/03。\n";
  EXPECT_TRUE(out_.ends_with(" データ更新完了\n" + summary)) << out_;
  EXPECT_EQ(out_.find("データ更新完了"),
            out_.size() - std::string("データ更新完了\n").size() - summary.size());
  EXPECT_EQ(err_, "");
  EXPECT_EQ(testdata::ReadFileBytes(LdatePath(base_)).substr(0, 12), "2024/06/03\r\n");

  ASSERT_EQ(Cli("--quiet --quote-url file://" + (dir_.path() / "www" / "k_data").string() +
                "/ update --date 2024-06-03"),
            0);
  // --quiet: nothing at all on success.
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "");
}

TEST_F(CliUpdateTest, ConnectionsSetHowManyRequestsAreInFlight) {
  // Answers that take a while, so requests sent at once overlap at the server.
  server_.SetDelay(std::chrono::milliseconds(5), std::chrono::milliseconds(5));
  ASSERT_EQ(Cli("--quiet --quote-url " + server_.Url() +
                "k_data/ update --date 2024-06-03 "
                "--connections 2"),
            0)
      << err_;
  EXPECT_EQ(server_.MaxInFlight(), 2);
  EXPECT_EQ(server_.Requests().size(), 365u);
}

TEST_F(CliUpdateTest, FailuresExitNonZeroWithAMessage) {
  // Only YYYY-MM-DD: four-digit year, two-digit month and day, a real date.
  for (const char* date : {"2024-13-01", "2024-02-30", "+202-01-01", "-001-01-01", "' 2026-6-01'",
                           "2024-6-03", "2024-06-3x", "20240-6-03"}) {
    SCOPED_TRACE(date);
    EXPECT_EQ(Cli(std::string("update --date ") + date), 2);
    EXPECT_TRUE(
        err_.starts_with("torivane-cli: --date には YYYY-MM-DD 形式の日付を指定してください: "))
        << err_;
  }
  EXPECT_EQ(err_,
            "torivane-cli: --date には YYYY-MM-DD 形式の日付を指定してください: 20240-6-03\n");
  EXPECT_EQ(Cli("update --when now"), 2);
  EXPECT_TRUE(err_.starts_with("torivane-cli: update に指定できるのは")) << err_;
  for (const char* bad : {"0", "9", "-1", "four", "4x", ""}) {
    EXPECT_EQ(Cli(std::string("update --connections '") + bad + "'"), 2) << bad;
    EXPECT_EQ(err_, std::string("torivane-cli: --connections には 1 から 8 までの数を指定して"
                                "ください: ") +
                        bad + "\n");
  }
  // A date after today is refused before anything is touched.
  const auto tomorrow =
      std::chrono::year_month_day{std::chrono::sys_days(LocalToday()) + std::chrono::days(1)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(tomorrow.year()),
                static_cast<unsigned>(tomorrow.month()), static_cast<unsigned>(tomorrow.day()));
  EXPECT_EQ(Cli(std::string("update --date ") + text), 2);
  EXPECT_NE(err_.find("より後の日付は指定できません"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(base_));
  // An address the client cannot fetch from is refused before anything is touched.
  EXPECT_EQ(Cli("--quote-url ftp://quotes.example/k_data/ update --date 2024-06-03"), 2);
  EXPECT_NE(err_.find("http://、https:// または file://"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(base_ / "page"));

  // The data folder's page/ is a file: nothing can be stored.
  fs::create_directories(base_);
  std::ofstream(base_ / "page") << "not a folder";
  EXPECT_EQ(Cli("--quote-url " + server_.Url() + "k_data/ update --date 2024-06-03"), 1);
  EXPECT_NE(err_.find("torivane-cli: "), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
}

// The address comes from --quote-url, else TORIVANE_QUOTE_URL, else the one the window saved
// in its settings file, else the built-in one; the data folder is made by the update.
TEST_F(CliUpdateTest, AddressSavedByTheWindowCountsAfterCommandLineAndEnvironment) {
  const std::string market = "file://" + (dir_.path() / "www" / "k_data").string() + "/";
  const fs::path settings = dir_.path() / "config" / "torivane" / "torivane.conf";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "[General]\nquoteUrl=ftp://general.example/\n\n"
                          << "[chart]\nrisesUp=true\n\n[update]\nquoteUrl=" << market << "\n";
  struct {
    const char* what;
    std::string env, args;
    int exitCode;
    std::string said;
  } cases[] = {
      {"command line first", "TORIVANE_QUOTE_URL=ftp://env.example/",
       "--quote-url ftp://line.example/", 2, "ftp://line.example/"},
      {"then the environment", "TORIVANE_QUOTE_URL=ftp://env.example/", "", 2,
       "ftp://env.example/"},
      {"then the saved address", "", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        Cli(c.args + " --quiet update --date 2024-06-03", "env -u TORIVANE_QUOTE_URL " + c.env),
        c.exitCode)
        << err_;
    EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
  }
  EXPECT_EQ(testdata::ReadFileBytes(LdatePath(base_)).substr(0, 12), "2024/06/03\r\n");

  // Without a saved address the built-in one is used (on a fresh folder, whose download cache
  // cannot stand in for the server).
  fs::remove(settings);
  fs::remove_all(base_);
  EXPECT_GT(Cli("--quiet update --date 2024-06-03", "env -u TORIVANE_QUOTE_URL"), 0) << err_;
  EXPECT_NE(err_.find("127.0.0.1:8080"), std::string::npos) << err_;
}

// Runs that cannot get the whole year: their exit codes, the message on stderr with the
// failed days and the address, and a store left byte for byte as it was.
TEST_F(CliUpdateTest, UnsoundRunsExitWithTheirOwnCodesAndKeepTheStore) {
  const std::string url = server_.Url() + "k_data/";
  ASSERT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  const auto before = StoreBytes();
  const auto dropCache = [&] {
    for (const auto& e : fs::directory_iterator(PageDir(base_)))
      if (e.path().filename().string().starts_with("T")) fs::remove(e.path());
  };

  // The run date's own "not found" is normal: the trading day before becomes the newest.
  dropCache();
  const std::string today = "/k_data/" + market::ArchiveRelativePath(kRunDate);
  server_.SetReply(today, testdata::HttpReply::kNotFound);
  ASSERT_EQ(Cli("--quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  // Nothing new: said, with the newest day and the weekday still without data.
  EXPECT_TRUE(out_.ends_with(" データ更新完了\n新しい取引日はありませんでした。最新の取引日: " +
                             DateText(days_[1]) + "。まだデータのない平日: 2024/06/03。\n"))
      << out_;
  EXPECT_EQ(testdata::ReadFileBytes(LdatePath(base_)).substr(0, 12), DateText(days_[1]) + "\r\n");
  server_.ClearReplies();
  ASSERT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  ASSERT_EQ(StoreBytes(), before);

  // A day that fails: refused (3), then taken without it when asked.
  const std::string broken = "/k_data/" + market::ArchiveRelativePath(days_[2]);
  fs::remove(PageDir(base_) / (market::QuoteStem(days_[2]) + ".zip"));
  fs::remove(PageDir(base_) / (market::QuoteStem(days_[2]) + ".csv"));
  server_.SetReply(broken, testdata::HttpReply::kServerError);
  EXPECT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 3);
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("データを更新できませんでした。1 "
                      "日分を取得できませんでした。以前のデータはそのままです。\n" +
                      DateText(days_[2]) + "  サーバーの応答が HTTP 500 でした\n取得元: " + url),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("--allow-missing-days"), std::string::npos);
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03 --allow-missing-days"), 0)
      << err_;
  const std::string ldate = testdata::ReadFileBytes(LdatePath(base_));
  EXPECT_EQ(ldate.find(DateText(days_[2])), std::string::npos);
  EXPECT_NE(ldate.find(DateText(days_[3])), std::string::npos);
  server_.ClearReplies();
  ASSERT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  ASSERT_EQ(StoreBytes(), before);

  // Without the cache: nothing listening (5), a wrong address (4), even when missing days
  // are allowed. No "no data" marker is left behind.
  struct Case {
    std::string url;
    int code;
    std::string says;
  } cases[] = {
      {"http://127.0.0.1:9/k_data/", 5, "サーバーに接続できません ("},
      {"file:///nonexistent/k_data/", 4,
       "からデータを1日分も取得できませんでした。アドレスを確認してください"},
      {server_.Url() + "typo/", 4,
       "からデータを1日分も取得できませんでした。アドレスを確認してください"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    dropCache();
    EXPECT_EQ(
        Cli("--quiet --quote-url " + c.url + " update --date 2024-06-03 --allow-missing-days"),
        c.code);
    EXPECT_TRUE(err_.starts_with("torivane-cli: データを更新できませんでした。")) << err_;
    EXPECT_NE(err_.find(c.url), std::string::npos) << err_;
    EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
    EXPECT_EQ(StoreBytes(), before);
    for (const auto& e : fs::directory_iterator(PageDir(base_)))
      EXPECT_FALSE(e.path().filename().string().starts_with("T")) << e.path();
  }
}

// A user name and password come from the address or from ~/.netrc; the password is shown
// nowhere.
TEST_F(CliUpdateTest, CredentialsFromNetrcAndNoPasswordShown) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  testdata::WriteFileBytes(home / ".netrc", "machine 127.0.0.1 login nu password np\n");
  fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  const std::string hostPort = server_.Url().substr(std::string("http://").size());
  const int fromNetrc =
      Cli("--quiet --quote-url " + server_.Url() + "k_data/ update --date 2024-06-03");
  const std::string authorization = server_.Requests().at(0).Header("Authorization");
  base_ = dir_.path() / "other";  // no cache: every day is asked for
  const int withPassword =
      Cli("--quote-url http://user:s3cret@" + hostPort + "typo/ update --date 2024-06-03");
  if (oldHome) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(fromNetrc, 0) << err_;
  EXPECT_EQ(authorization, "Basic bnU6bnA=");  // nu:np
  EXPECT_EQ(withPassword, 4);
  EXPECT_NE(err_.find("http://user:***@" + hostPort + "typo/"), std::string::npos) << err_;
  EXPECT_EQ((out_ + err_).find("s3cret"), std::string::npos) << err_;
  EXPECT_EQ(Cli("--quote-url ftp://user:s3cret@host/k_data/ update --date 2024-06-03"), 2);
  EXPECT_NE(err_.find("ftp://user:***@host/k_data/"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("s3cret"), std::string::npos) << err_;
}

// An address with a user name but no password: the password comes from the keyring (none
// answers here: no session bus) or ~/.netrc, which must be the owner's alone; with neither,
// not one request is sent. A refused login stops the run at once. A pipe at ~/.netrc
// blocks nothing.
TEST_F(CliUpdateTest, LoginFromNetrcOrNoRequestAtAllAndRefusalStopsAtOnce) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  const fs::path netrc = home / ".netrc";
  const std::string env =
      "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u XDG_RUNTIME_DIR HOME='" + home.string() + "'";
  const std::string hostPort = server_.Url().substr(std::string("http://").size());
  const std::string withUser =
      "--quote-url http://alice@" + hostPort + "k_data/ update --date 2024-06-03";

  EXPECT_EQ(Cli(withUser, env), 6) << err_;
  EXPECT_NE(err_.find("alice"), std::string::npos) << err_;
  EXPECT_NE(err_.find("~/.netrc"), std::string::npos) << err_;
  EXPECT_EQ(server_.Requests().size(), 0u);

  testdata::WriteFileBytes(netrc,
                           "machine other login alice password no\n"
                           "machine 127.0.0.1 login bob password no\n"
                           "machine 127.0.0.1\n  login alice\n  password pw\n");
  fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  EXPECT_EQ(Cli(withUser, env), 6) << err_;
  EXPECT_NE(err_.find("chmod 600"), std::string::npos) << err_;
  EXPECT_EQ(server_.Requests().size(), 0u);

  fs::permissions(netrc, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Cli(withUser, env), 0) << err_;
  ASSERT_FALSE(server_.Requests().empty());
  EXPECT_EQ(server_.Requests().at(0).Header("Authorization"), "Basic YWxpY2U6cHc=");  // alice:pw

  for (const int status : {401, 403}) {
    SCOPED_TRACE(status);
    base_ = dir_.path() / ("refused" + std::to_string(status));  // every day is asked for
    server_.WaitUntilQuiet();  // each run's requests counted whole and alone
    server_.ClearRequests();
    server_.SetDefaultReply({status});
    EXPECT_EQ(Cli(withUser, env), 6) << err_;
    server_.WaitUntilQuiet();
    EXPECT_NE(err_.find("ログインを拒否"), std::string::npos) << err_;
    EXPECT_NE(err_.find("パスワード"), std::string::npos) << err_;
    // Only the requests already in flight when the refusal came (four connections).
    EXPECT_LE(server_.Requests().size(), 4u);
  }
  server_.ClearReplies();

  // A named pipe at ~/.netrc: said and passed over at once, the update runs.
  fs::remove(netrc);
  ASSERT_EQ(mkfifo(netrc.c_str(), 0600), 0);
  base_ = dir_.path() / "piped";
  EXPECT_EQ(Cli("--quote-url " + server_.Url() + "k_data/ update --date 2024-06-03", env), 0)
      << err_;
  EXPECT_NE(err_.find(".netrc"), std::string::npos) << err_;
  EXPECT_EQ(Cli(withUser, env), 6) << err_;
}

TEST_F(CliUpdateTest, KilledRunLeavesThePreviousStoreByteIdentical) {
  const std::string url = server_.Url() + "k_data/";
  ASSERT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  const auto before = StoreBytes();
  ASSERT_GT(before[0].size(), 0u);

  // Some days must be fetched again; the server hangs on the sixth.
  for (int d = 0; d < 8; ++d) {
    const std::string stem = market::QuoteStem(days_[d]);
    fs::remove(PageDir(base_) / (stem + ".zip"));
    fs::remove(PageDir(base_) / (stem + ".csv"));
  }
  const std::string stalled = "/k_data/" + market::ArchiveRelativePath(days_[5]);
  server_.SetReply(stalled, testdata::HttpReply::kStallBody);
  server_.ClearRequests();

  // Killed outright while the server hangs: no chance to clean up. Then a power cut: the
  // archives and quote files the killed run renamed into the cache unflushed are left empty
  // or cut short.
  const bool partial = RunUntilStalledThenSignal(url, stalled, SIGKILL);
  EXPECT_TRUE(partial) << "the new store was expected to be half written";
  EXPECT_TRUE(WIFSIGNALED(status_));
  EXPECT_EQ(StoreBytes(), before);
  bool halfDownload = false;
  for (const auto& e : fs::directory_iterator(PageDir(base_)))
    halfDownload |= e.path().filename().string().find(".zip.tmp-") != std::string::npos;
  EXPECT_TRUE(halfDownload) << "the stalled download was expected to be left half written";
  for (int d = 0; d < 5; ++d) {
    const fs::path zip = PageDir(base_) / (market::QuoteStem(days_[d]) + ".zip");
    const fs::path csv = PageDir(base_) / (market::QuoteStem(days_[d]) + ".csv");
    ASSERT_TRUE(fs::exists(zip));
    fs::resize_file(d % 2 ? csv : zip, d < 3 ? 0 : fs::file_size(d % 2 ? csv : zip) / 2);
  }

  // Asked to stop: the run cancels inside the transfer and tidies up.
  server_.ClearRequests();
  RunUntilStalledThenSignal(url, stalled, SIGTERM);
  ASSERT_TRUE(WIFEXITED(status_));
  EXPECT_NE(WEXITSTATUS(status_), 0);
  EXPECT_EQ(StoreBytes(), before);
  EXPECT_FALSE(fs::exists(PageDir(base_) / "stock.dat.new"));

  // The next run gets past the leftovers of the killed one and builds the same store.
  server_.ClearReplies();
  ASSERT_EQ(Cli("--quiet --quote-url " + url + " update --date 2024-06-03"), 0) << err_;
  EXPECT_EQ(StoreBytes(), before);
  for (const auto& e : fs::directory_iterator(PageDir(base_))) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.find(".tmp-") == std::string::npos && !name.ends_with(".part") &&
                !name.ends_with(".new"))
        << name;
  }
}

}  // namespace
}  // namespace torivane
