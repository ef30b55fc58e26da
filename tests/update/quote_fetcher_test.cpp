// Fetching several transfers at once against a real server on 127.0.0.1.
#include "update/quote_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using testdata::HttpReply;

class QuoteFetcherTest : public ::testing::Test {
 protected:
  QuoteFetcherTest() {
    fs::create_directories(dir_.path() / "www");
    fs::create_directories(page_);
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
      testdata::WriteFileBytes(dir_.path() / "www" / (std::string(name) + ".zip"), Body(name));
  }
  // Starts as a ZIP archive does, so the client takes it for one.
  static std::string Body(const std::string& name) { return "PK\3\4" + name + " body"; }
  FetchJob Job(const std::string& name) const {
    return {server_.Url() + name + ".zip", page_ / (name + ".zip")};
  }
  FetchResult Ask(QuoteFetcher& fetcher, const std::string& name) const {
    const FetchJob job = Job(name);
    return fetcher.Fetch(job.url, job.destination);
  }
  std::vector<std::string> PageFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(page_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testdata::TempDir dir_{"torivane-fetcher"};
  fs::path page_ = dir_.path() / "page";
  testdata::HttpServer server_{dir_.path() / "www"};
};

TEST_F(QuoteFetcherTest, BodiesArePlacedOnlyWhenAskedFor) {
  // Slow answers, so the whole plan is under way before the first one is asked for.
  server_.SetDelay(std::chrono::milliseconds(30), std::chrono::milliseconds(30));
  server_.SetReply("/d.zip", HttpReply::kNotFound);
  QuoteClient client;  // four at once
  {
    QuoteFetcher fetcher(client, {Job("a"), Job("b"), Job("c"), Job("d"), Job("f")}, RunControl{});
    ASSERT_EQ(Ask(fetcher, "a").status, FetchStatus::kOk);
    EXPECT_EQ(testdata::ReadFileBytes(page_ / "a.zip"), Body("a"));
    // b is skipped: it is never placed. c is there once asked for; e was not planned.
    EXPECT_EQ(Ask(fetcher, "c").status, FetchStatus::kOk);
    EXPECT_EQ(Ask(fetcher, "e").status, FetchStatus::kOk);
    EXPECT_EQ(Ask(fetcher, "d").status, FetchStatus::kNotFound);
    std::vector<std::string> placed = PageFiles();
    // Bodies still on their way wait in temporary files beside their destinations.
    std::erase_if(placed,
                  [](const std::string& name) { return name.find(".tmp-") != std::string::npos; });
    EXPECT_EQ(placed, (std::vector<std::string>{"a.zip", "c.zip", "e.zip"}));
    // f has been fetched ahead by now, but is not asked for.
    ASSERT_TRUE(server_.WaitForRequest("/f.zip", std::chrono::seconds(10)));
  }
  EXPECT_EQ(PageFiles(), (std::vector<std::string>{"a.zip", "c.zip", "e.zip"}));
  EXPECT_LE(server_.MaxInFlight(), 4);
}

// Bodies fetched ahead follow the client's rules: an answer that is no ZIP archive fails and
// leaves nothing behind, and a file:// address is read from the file, never over the network.
TEST_F(QuoteFetcherTest, BodiesFollowTheClientsRules) {
  server_.SetReply("/a.zip", HttpReply::kHtmlOk);
  const std::string fileUrl = "file://" + (dir_.path() / "www" / "c.zip").string();
  QuoteClient client;
  QuoteFetcher fetcher(client, {Job("a"), {fileUrl, page_ / "c.zip"}, Job("d")}, RunControl{});
  const FetchResult a = Ask(fetcher, "a");
  EXPECT_EQ(a.status, FetchStatus::kFailed);
  EXPECT_TRUE(a.detail.starts_with("サーバーの応答が ZIP 書庫ではありません")) << a.detail;
  ASSERT_EQ(fetcher.Fetch(fileUrl, page_ / "c.zip").status, FetchStatus::kOk);
  EXPECT_EQ(testdata::ReadFileBytes(page_ / "c.zip"), Body("c"));
  ASSERT_EQ(Ask(fetcher, "d").status, FetchStatus::kOk);
  EXPECT_EQ(PageFiles(), (std::vector<std::string>{"c.zip", "d.zip"}));
  EXPECT_EQ(server_.CountRequests("/c.zip"), 0);
}

TEST_F(QuoteFetcherTest, OneConnectionAsksForNothingAhead) {
  FetchSettings one;
  one.connections = 1;
  QuoteClient client(one);
  QuoteFetcher fetcher(client, {Job("a"), Job("b"), Job("c")}, RunControl{});
  ASSERT_EQ(Ask(fetcher, "a").status, FetchStatus::kOk);
  ASSERT_EQ(Ask(fetcher, "c").status, FetchStatus::kOk);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/a.zip");
  EXPECT_EQ(requests[1].target, "/c.zip");
}

TEST_F(QuoteFetcherTest, TransfersShareTheClientsCookies) {
  server_.SetCookie("session=abc123; Path=/");
  QuoteClient client;
  {
    QuoteFetcher fetcher(client, {Job("a")}, RunControl{});
    ASSERT_EQ(Ask(fetcher, "a").status, FetchStatus::kOk);
    ASSERT_EQ(Ask(fetcher, "b").status, FetchStatus::kOk);
  }
  ASSERT_EQ(client.Fetch(Job("c").url, Job("c").destination, RunControl{}).status,
            FetchStatus::kOk);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Cookie"), "");
  EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
  EXPECT_EQ(requests[2].Header("Cookie"), "session=abc123");
}

TEST_F(QuoteFetcherTest, ServerAskingForALongWaitFailsTheTransfer) {
  // Beyond the longest wait the fetcher honours, the busy answer counts as it is.
  server_.SetRetryAfter(std::to_string(kMaxRetryWait.count() + 1));
  server_.SetReply("/a.zip", HttpReply::kTooMany);
  QuoteClient client;
  QuoteFetcher fetcher(client, {Job("a")}, RunControl{});
  const FetchResult r = Ask(fetcher, "a");
  EXPECT_EQ(r.status, FetchStatus::kFailed);
  EXPECT_TRUE(r.detail.starts_with("サーバーの応答が HTTP 429 でした")) << r.detail;
  EXPECT_TRUE(fetcher.slowedDown());
  EXPECT_EQ(server_.CountRequests("/a.zip"), 1);
  EXPECT_TRUE(PageFiles().empty());
}

}  // namespace
}  // namespace torivane
