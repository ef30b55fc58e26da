// The quote server address: lookup order and the check of its scheme.
#include <gtest/gtest.h>

#include <cstdlib>

#include "update/quote_url.h"

namespace torivane {
namespace {

class QuoteUrlTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TORIVANE_QUOTE_URL"); }
  void TearDown() override { unsetenv("TORIVANE_QUOTE_URL"); }
};

TEST_F(QuoteUrlTest, CommandLineThenEnvironmentThenSavedThenDefault) {
  const std::optional<std::string> none;
  EXPECT_EQ(ResolveQuoteUrlWithSource(none).url, kDefaultQuoteUrl);
  EXPECT_EQ(ResolveQuoteUrlWithSource(none).source, QuoteUrlSource::kDefault);
  EXPECT_EQ(ResolveQuoteUrlWithSource(none, std::string()).source, QuoteUrlSource::kDefault);

  const ResolvedQuoteUrl saved = ResolveQuoteUrlWithSource(none, "http://saved/k_data");
  EXPECT_EQ(saved.url, "http://saved/k_data/");
  EXPECT_EQ(saved.source, QuoteUrlSource::kSaved);

  setenv("TORIVANE_QUOTE_URL", "https://env/k_data/", 1);
  const ResolvedQuoteUrl env = ResolveQuoteUrlWithSource(none, "http://saved/k_data");
  EXPECT_EQ(env.url, "https://env/k_data/");
  EXPECT_EQ(env.source, QuoteUrlSource::kEnvironment);

  const ResolvedQuoteUrl line =
      ResolveQuoteUrlWithSource(std::string("file:///srv/k"), "http://saved/");
  EXPECT_EQ(line.url, "file:///srv/k/");
  EXPECT_EQ(line.source, QuoteUrlSource::kCommandLine);
  EXPECT_EQ(ResolveQuoteUrl(std::string("file:///srv/k"), "http://saved/"), "file:///srv/k/");

  EXPECT_EQ(QuoteUrlSourceText(QuoteUrlSource::kCommandLine), "コマンドライン");
  EXPECT_EQ(QuoteUrlSourceText(QuoteUrlSource::kEnvironment), "環境変数");
  EXPECT_EQ(QuoteUrlSourceText(QuoteUrlSource::kSaved), "保存済み");
  EXPECT_EQ(QuoteUrlSourceText(QuoteUrlSource::kDefault), "既定");
}

TEST_F(QuoteUrlTest, OnlyHttpHttpsAndFileAddressesPass) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:8080/k_data/", true},
      {"https://quotes.example/", true},
      {"file:///srv/k_data/", true},
      {"HTTP://QUOTES.EXAMPLE/", true},
      {"ftp://quotes.example/", false},
      {"quotes.example/k_data/", false},
      {"http:/quotes.example/", false},
      {"/srv/k_data/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string problem = QuoteUrlProblem(c.url);
    EXPECT_EQ(problem.empty(), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_NE(problem.find(c.url), std::string::npos) << problem;
    }
  }
}

TEST(QuoteUrlTextTest, PasswordsAreShownAsStars) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:pw@host/k_data/", "http://user:***@host/k_data/"},
      {"HTTPS://user:p@ss:w@host:8080/k/", "HTTPS://user:***@host:8080/k/"},
      {"http://user:pw@host", "http://user:***@host"},
      {"http://user@host/k/", "http://user@host/k/"},  // no password
      {"http://host/a:b@c/", "http://host/a:b@c/"},    // "@" in the path is no user part
      {"file:///srv/k data/", "file:///srv/k data/"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlForDisplay(c.url), c.shown) << c.url;
  }
}

TEST(QuoteUrlTextTest, FileAddressesGiveLocalPaths) {
  const struct {
    const char* url;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///srv/k_data/", "/srv/k_data/"},
      {"file:///srv/k%20data/T1.zip", "/srv/k data/T1.zip"},
      {"file:///srv/k data/T1.zip", "/srv/k data/T1.zip"},
      {"File://localhost/srv/%e6%a0%aa/", "/srv/株/"},
      {"file:///srv/100%/", "/srv/100%/"},  // no escape
      {"file://otherhost/srv/", std::nullopt},
      {"file:///srv/%00/", std::nullopt},
      {"http://host/srv/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileUrlPath(c.url), c.path) << c.url;
  }
}

// Paths that an unescaped address would read as another folder come back unchanged.
TEST(QuoteUrlTextTest, FileAddressesOfPathsRoundTrip) {
  for (const char* path :
       {"/srv/k_data", "/home/a b/k_data", "/tmp/x%41y/k_data", "/tmp/100%/k_data",
        "/tmp/#1?q=2/k_data", "/srv/株価/k_data", "/tmp/a%2Fb/k_data"}) {
    const std::string url = FileUrlOf(path);
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    EXPECT_EQ(url.find(' '), std::string::npos) << url;
    EXPECT_EQ(FileUrlPath(url), std::filesystem::path(path)) << url;
  }
  EXPECT_EQ(FileUrlOf("/tmp/a b%41"), "file:///tmp/a%20b%2541");
}

}  // namespace
}  // namespace torivane
