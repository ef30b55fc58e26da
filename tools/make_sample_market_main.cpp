// make-sample-market: writes a year of daily quote archives of a simulated market in the
// quote server's layout, so the program can run without a real server (file:// address).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "base/clock_text.h"
#include "market/market_model.h"
#include "market/quote_gen.h"

namespace {

// The package installs this program for its users (/usr/lib/torivane), so it speaks Japanese
// like the others.
const char kUsage[] =
    "使い方: make-sample-market --out フォルダ [--date YYYY-MM-DD] [--stocks N] [--seed S]\n"
    "\n"
    "日付 (既定は今日) までの 365 日の取引日ごとに、模擬市場の株価データを\n"
    "フォルダ/k_data/yyyy/yy_mm/Tyymmdd.zip に書きます。土日と祝日のファイルはありません。\n"
    "各日のファイルはその日付と --stocks、--seed だけで決まり、後の日付で作った市場でも\n"
    "重なる日は同じ内容です。--stocks は銘柄数 (1 から 9000、既定 300)、--seed は\n"
    "乱数の種 (既定 2024) です。株価は模擬データで、数銘柄がほかの銘柄の前日の値動きに\n"
    "一部 (相関 0.3〜0.6) ついて動きます。\n"
    "取得先アドレスには最後に表示する file://フォルダ/k_data/ を指定します\n"
    "(画面の「データ取得先」、または torivane-cli の --quote-url)。\n";

// Only YYYY-MM-DD with nothing after it is accepted: any trailing character fills tail and makes
// sscanf return 4. ok() then rejects dates that do not exist, such as 2026-02-30.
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
  // The last day defaults to today, and --date replaces it.
  std::chrono::year_month_day last = LocalToday();
  market::MarketParams params = market::SampleMarketParams();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last without its value fails this check and falls through to the
    // unknown-option error.
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--out" && hasValue) {
      out = argv[++i];
    } else if (a == "--date" && hasValue) {
      if (!ParseDate(argv[++i], last)) {
        std::cerr << "make-sample-market: --date には YYYY-MM-DD 形式の日付を指定してください: "
                  << argv[i] << "\n";
        return 2;
      }
    } else if (a == "--stocks" && hasValue) {
      // atoi gives 0 for text that is not a number, and the range check below then refuses it.
      params.stocks = std::atoi(argv[++i]);
      if (params.stocks < 1 || params.stocks > 9000) {
        std::cerr << "make-sample-market: --stocks には 1 から 9000 の数を指定してください: "
                  << argv[i] << "\n";
        return 2;
      }
    } else if (a == "--seed" && hasValue) {
      params.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::cerr << "make-sample-market: 不明なオプションです: " << a << " (--help を参照)\n";
      return 2;
    }
  }
  if (out.empty()) {
    std::cerr << "make-sample-market: --out で書き出すフォルダを指定してください (--help を参照)\n";
    return 2;
  }
  // The exit code is 0 for help and for success, 2 for bad arguments and 1 when writing the market
  // fails.
  try {
    const market::SampleMarket sample = market::WriteSampleMarket(out, last, params);
    // The day count is the number of archives written, one per trading day up to the last day.
    std::cout << params.stocks << " 銘柄の " << sample.year.archives.size() << " 日分を "
              << sample.root.string() << " に書きました\n取得先アドレス: " << sample.quoteUrl
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make-sample-market: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
