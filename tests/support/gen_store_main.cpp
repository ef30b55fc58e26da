// gen-store --out DIR [--stocks N] [--days D] [--seed S] [--end yyyy/mm/dd] [--no-high-prices]
// Writes a simulated store (page/tcode.dat, page/ldate.dat, page/stock.dat) under DIR.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/record.h"
#include "market/market_model.h"
#include "tests/support/store_gen.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: gen-store --out DIR [--stocks N] [--days D] [--seed S] [--end yyyy/mm/dd]"
               " [--no-high-prices]\n");
  // Exit status 2 marks a usage error, kept apart from 1 for a failure while generating or
  // writing.
  return 2;
}

// Accepts only text that is a whole decimal number within [low, high]; an empty string, trailing
// characters as in "12x" or a value out of range give false and leave `out` unchanged.
bool ReadInt(const char* text, int64_t low, int64_t high, int64_t& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end != '\0' || end == text || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torivane::testdata;
  std::string out;
  torivane::market::MarketParams params;
  int year = 0, month = 0, day = 0;
  // The end date starts as the one TodayUtc gives and is replaced only when --end is given.
  TodayUtc(year, month, day);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last, or whose value fails ReadInt, falls through to
    // the final else and prints the usage text.
    const bool hasValue = i + 1 < argc;
    int64_t v = 0;
    if (arg == "--out" && hasValue) {
      out = argv[++i];
    } else if (arg == "--stocks" && hasValue && ReadInt(argv[i + 1], 0, 32768, v)) {
      params.stocks = static_cast<int>(v);
      ++i;
    } else if (arg == "--days" && hasValue && ReadInt(argv[i + 1], 0, 32768, v)) {
      params.days = static_cast<int>(v);
      ++i;
    } else if (arg == "--seed" && hasValue && ReadInt(argv[i + 1], 0, INT64_MAX, v)) {
      params.seed = static_cast<uint64_t>(v);
      ++i;
    } else if (arg == "--end" && hasValue) {
      const std::string date = argv[++i];
      // Fields sit at fixed positions in yyyy/mm/dd: for "2020/05/01" the year is taken from
      // characters 0 to 3, the month from 5 and 6, and the day from 8 and 9.
      year = torivane::StrToIntDef(date.substr(0, 4), 0);
      month = date.size() >= 7 ? torivane::StrToIntDef(date.substr(5, 2), 0) : 0;
      day = date.size() >= 10 ? torivane::StrToIntDef(date.substr(8, 2), 0) : 0;
      // A date that is not exactly 10 characters long, or whose parts fall outside these ranges,
      // stops the program with the usage text.
      if (date.size() != 10 || year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return Usage();
    } else if (arg == "--no-high-prices") {
      params.highPrices = false;
    } else {
      return Usage();
    }
  }
  // --out is the only required option; every other setting keeps the default of MarketParams.
  if (out.empty()) return Usage();
  try {
    const torivane::market::Market market = torivane::market::GenerateMarket(params);
    // The market is generated in full first, then written with the trading dates worked out from
    // the day count and the end date.
    WriteStore(out, market, TradingDates(params.days, year, month, day));
    std::printf("%d stocks, %d days written to %s\n", params.stocks, params.days, out.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen-store: %s\n", e.what());
    return 1;
  }
  return 0;
}
