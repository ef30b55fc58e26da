// make-sample-market: writes a year of daily quote archives of a simulated market in the
// quote server's layout, so the program can run without a real server (file:// address).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "base/clock_text.h"
#include "tools/market/market_model.h"
#include "tools/market/quote_gen.h"

namespace {

const char kUsage[] =
    "Usage: make-sample-market --out DIR [--date YYYY-MM-DD] [--stocks N] [--seed S]\n"
    "\n"
    "Writes DIR/k_data/yyyy/yy_mm/Tyymmdd.zip for every trading day of the 365 days\n"
    "ending on the date (default: today); weekends and holidays have no archive.\n"
    "A day's archive depends only on its date, --stocks and --seed: a market written\n"
    "for a later date holds the same bytes for the days both cover.\n"
    "Point the program at it with --quote-url file://DIR/k_data/\n";

bool ParseDate(const std::string& text, std::chrono::year_month_day& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return false;
  out =
      std::chrono::year_month_day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  return out.ok();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torivane;
  std::string out;
  std::chrono::year_month_day last = LocalToday();
  testdata::MarketParams params;
  params.stocks = 300;
  params.seed = 2024;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--out" && hasValue) {
      out = argv[++i];
    } else if (a == "--date" && hasValue) {
      if (!ParseDate(argv[++i], last)) {
        std::cerr << "make-sample-market: --date needs a date as YYYY-MM-DD\n";
        return 2;
      }
    } else if (a == "--stocks" && hasValue) {
      params.stocks = std::atoi(argv[++i]);
      if (params.stocks < 1 || params.stocks > 9000) {
        std::cerr << "make-sample-market: --stocks needs a number from 1 to 9000\n";
        return 2;
      }
    } else if (a == "--seed" && hasValue) {
      params.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (out.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    const auto year =
        testdata::WriteCalendarMarketYear(std::filesystem::path(out) / "k_data", last, params);
    std::cout << year.archives.size() << " daily archives of " << params.stocks << " stocks in "
              << (std::filesystem::path(out) / "k_data").string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make-sample-market: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
