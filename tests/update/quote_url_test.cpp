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

}  // namespace
}  // namespace torivane
