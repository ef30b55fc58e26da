// The HTTP client against a real server on 127.0.0.1.
#include "update/quote_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using testdata::HttpReply;
using testdata::HttpServer;

const std::string kZipHead("PK\3\4", 4);
const std::string kSecond = kZipHead + "second";

class QuoteClientTest : public ::testing::Test {
 protected:
  QuoteClientTest() {
    fs::create_directories(dir_.path() / "www");
    fs::create_directories(dir_.path() / "page");
    // Bodies that begin as ZIP archives do: the client refuses answers that cannot be one.
    body_.resize(300000);
    for (size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>(i * 7 + i / 256);
    body_.replace(0, 4, kZipHead);
    std::ofstream(dir_.path() / "www" / "a.zip", std::ios::binary) << body_;
    std::ofstream(dir_.path() / "www" / "b.zip", std::ios::binary) << kSecond;
  }
  FetchResult Get(QuoteClient& client, const std::string& path, const std::string& name = "x.zip") {
    return client.Fetch(server_.Url() + path, Dest(name), control_);
  }
  fs::path Dest(const std::string& name = "x.zip") const { return dir_.path() / "page" / name; }
  // Nothing but the files named is left in page/ (no partial download).
  std::vector<std::string> PageFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path() / "page"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testdata::TempDir dir_{"torivane-client"};
  HttpServer server_{dir_.path() / "www"};
  RunControl control_;
  std::string body_;
};

TEST_F(QuoteClientTest, SendsTheExactHeadersAndNothingElseOfNote) {
  QuoteClient client;
  ASSERT_EQ(Get(client, "a.zip").status, FetchStatus::kOk);
  EXPECT_EQ(testdata::ReadFileBytes(Dest()), body_);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a.zip");
  EXPECT_EQ(r.Header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  for (const char* absent : {"Range", "Authorization", "Proxy-Authorization", "Cookie"}) {
    EXPECT_FALSE(r.HasHeader(absent)) << absent;
  }
}

TEST_F(QuoteClientTest, KeepsCookiesAndTheConnectionBetweenRequests) {
  server_.SetCookie("session=abc123; Path=/");
  QuoteClient client;
  ASSERT_EQ(Get(client, "a.zip", "1.zip").status, FetchStatus::kOk);
  ASSERT_EQ(Get(client, "b.zip", "2.zip").status, FetchStatus::kOk);
  server_.SetReply("/none.zip", HttpReply::kNotFound);
  ASSERT_EQ(Get(client, "none.zip", "3.zip").status, FetchStatus::kNotFound);
  ASSERT_EQ(Get(client, "a.zip", "4.zip").status, FetchStatus::kOk);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].Header("Cookie"), "session=abc123") << i;
  EXPECT_EQ(server_.Connections(), 1);
  EXPECT_EQ(testdata::ReadFileBytes(Dest("2.zip")), kSecond);
}

TEST_F(QuoteClientTest, IgnoresProxiesNamedInTheEnvironment) {
  // A proxy that does not exist: a client that used it would fail.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  setenv("all_proxy", "http://127.0.0.1:9", 1);
  QuoteClient client;
  const FetchResult r = Get(client, "b.zip");
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  EXPECT_EQ(r.status, FetchStatus::kOk) << r.detail;
  EXPECT_EQ(server_.Requests().at(0).target, "/b.zip");
}

TEST_F(QuoteClientTest, NotFoundAndFailuresLeaveNothingBehind) {
  struct Case {
    const char* what;
    HttpReply reply;
    FetchStatus expected;
  };
  const Case cases[] = {
      {"404", HttpReply::kNotFound, FetchStatus::kNotFound},
      {"410", HttpReply::kGone, FetchStatus::kNotFound},
      {"500", HttpReply::kServerError, FetchStatus::kFailed},
      {"body cut short", HttpReply::kCutBody, FetchStatus::kFailed},
      {"no answer", HttpReply::kStall, FetchStatus::kFailed},
      {"body stalls", HttpReply::kStallBody, FetchStatus::kFailed},
  };
  FetchSettings quick;
  quick.lowSpeedSeconds = 1;
  QuoteClient client(quick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetReply("/a.zip", c.reply);
    const auto start = std::chrono::steady_clock::now();
    const FetchResult r = Get(client, "a.zip");
    EXPECT_EQ(r.status, c.expected) << r.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(PageFiles().empty());
  }
  // The same handle still works after all that.
  server_.ClearReplies();
  EXPECT_EQ(Get(client, "a.zip").status, FetchStatus::kOk);
  EXPECT_EQ(testdata::ReadFileBytes(Dest()), body_);
}

TEST_F(QuoteClientTest, RefusedConnectionFailsAndOversizedAnswerIsRefused) {
  QuoteClient client;
  // A port that was just free: nobody listens there.
  std::string deadUrl;
  {
    testdata::HttpServer gone(dir_.path());
    deadUrl = gone.Url();
  }
  EXPECT_EQ(client.Fetch(deadUrl + "a.zip", Dest(), control_).status, FetchStatus::kFailed);

  FetchSettings small;
  small.maxBytes = 1000;
  QuoteClient capped(small);
  EXPECT_EQ(Get(capped, "a.zip").status, FetchStatus::kFailed);
  EXPECT_EQ(Get(capped, "b.zip").status, FetchStatus::kOk);
  EXPECT_EQ(PageFiles(), std::vector<std::string>{"x.zip"});
}

TEST_F(QuoteClientTest, FileUrlsGoThroughTheSamePath) {
  QuoteClient client;
  const std::string base = "file://" + (dir_.path() / "www").string() + "/";
  ASSERT_EQ(client.Fetch(base + "a.zip", Dest(), control_).status, FetchStatus::kOk);
  EXPECT_EQ(testdata::ReadFileBytes(Dest()), body_);
  EXPECT_EQ(client.Fetch(base + "missing.zip", Dest("m.zip"), control_).status,
            FetchStatus::kNotFound);
  EXPECT_EQ(PageFiles(), std::vector<std::string>{"x.zip"});
}

TEST_F(QuoteClientTest, TricklingAnswerEndsAtTheTotalTimeLimit) {
  // Four bytes a second never trip the low-speed limit; the total limit ends the transfer.
  server_.SetReply("/a.zip", HttpReply::kTrickle);
  FetchSettings settings;
  settings.totalSeconds = 2;
  QuoteClient client(settings);
  const auto start = std::chrono::steady_clock::now();
  const FetchResult r = Get(client, "a.zip");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, FetchStatus::kFailed);
  EXPECT_NE(r.detail.find("timed out"), std::string::npos) << r.detail;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(PageFiles().empty());
}

TEST_F(QuoteClientTest, CancelStopsAStalledTransfer) {
  std::atomic<bool> cancel{false};
  RunControl control;
  control.cancel = &cancel;
  server_.SetReply("/a.zip", HttpReply::kStallBody);
  QuoteClient client;  // default time-outs: only the cancel flag ends this
  std::thread canceller([&] {
    server_.WaitForRequest("/a.zip", std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const FetchResult r = client.Fetch(server_.Url() + "a.zip", Dest(), control);
  canceller.join();
  EXPECT_EQ(r.status, FetchStatus::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(PageFiles().empty());
}

}  // namespace
}  // namespace torivane
