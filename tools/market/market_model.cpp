#include "tools/market/market_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace torivane::testdata {

namespace {

// splitmix64: small, fast and the same on every platform. Only integer arithmetic and
// exactly rounded double operations (+ - * /) are used below, so a seed gives the same
// market everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
  bool Chance(double share) { return Unit() < share; }
  // Roughly normal with mean 0 and deviation 1 (sum of 12 uniforms).
  double Normalish() {
    double s = 0;
    for (int i = 0; i < 12; ++i) s += Unit();
    return s - 6.0;
  }

 private:
  uint64_t state_;
};

const char* const kHeads[] = {"日本",   "東洋", "大和",   "三協",   "北陸",   "中央",   "新光",
                              "富士",   "太平", "明和",   "関東",   "東邦",   "西部",   "九州",
                              "北海",   "昭和", "極東",   "第一",   "丸善",   "大同",   "旭",
                              "朝日",   "光洋", "栄進",   "山陽",   "東亜",   "千代田", "桜井",
                              "高千穂", "青葉", "みらい", "ひかり", "さくら", "あおば"};

const char* const kTrades[] = {"製紙",
                               "化学",
                               "電機",
                               "建設",
                               "精工",
                               "物産",
                               "水産",
                               "薬品",
                               "鉄鋼",
                               "不動産",
                               "運輸",
                               "商事",
                               "食品",
                               "繊維",
                               "機械",
                               "電工",
                               "ガス",
                               "電力",
                               "銀行",
                               "証券",
                               "海運",
                               "倉庫",
                               "製作所",
                               "工業",
                               "印刷",
                               "ホールディングス",
                               "システム",
                               "テクノロジー",
                               "エンジニアリング",
                               "フーズ",
                               "ゴム"};

const char* const kHalfWidth[] = {"ｼｽﾃﾑ", "ﾃｸﾉ", "ﾎｰﾙﾃﾞｨﾝｸﾞｽ", "ｴﾝｼﾞﾆｱﾘﾝｸﾞ", "ﾒﾃﾞｨｶﾙ", "ｿﾌﾄ"};

template <std::size_t N>
const char* Pick(Rng& rng, const char* const (&list)[N]) {
  return list[rng.Below(N)];
}

std::string MakeName(Rng& rng) {
  std::string name;
  const uint64_t form = rng.Below(20);
  if (form == 0) name = "㈱";
  name += Pick(rng, kHeads);
  if (form == 1 || form == 2) {
    name += Pick(rng, kHalfWidth);
  } else {
    name += Pick(rng, kTrades);
  }
  if (form == 3) name += "～グループ～";
  if (form == 4) name += "㈱";
  if (form == 5) name += "ＨＤ";
  return name;
}

// The stocks of a market before any move: codes, names, prices on the oldest day and the
// leader each follower copies (-1 for none). Draws from `rng` in a fixed order, so that
// what a generator draws after it stays the same.
struct Stocks {
  std::vector<std::string> codes, names;
  std::vector<double> start;
  std::vector<int> leader;
};

Stocks MakeStocks(const MarketParams& params, Rng& rng) {
  const int n = params.stocks;
  Stocks stocks;
  stocks.codes.reserve(static_cast<std::size_t>(n));
  stocks.names.reserve(static_cast<std::size_t>(n));
  // Codes ascend from 1301; gaps of one or two while four digits suffice.
  const bool spaced = 1301 + 2 * static_cast<int64_t>(n) <= 9999;
  int64_t code = 1301;
  for (int i = 0; i < n; ++i) {
    stocks.codes.push_back(std::to_string(code));
    stocks.names.push_back(MakeName(rng));
    code += spaced ? 1 + static_cast<int64_t>(rng.Below(2)) : 1;
  }

  // Starting prices (on the oldest day): mostly a few hundred to a few thousand yen.
  stocks.start.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double u = rng.Unit();
    double p = 50.0 + u * u * u * 15000.0;
    if (params.highPrices && (i % 97 == 13 || rng.Chance(0.005)))
      p = 33000.0 + rng.Unit() * 60000.0;
    stocks.start[static_cast<std::size_t>(i)] = p;
  }

  // Each follower copies the move that its leader made one trading day earlier; leaders
  // are drawn from the stocks that follow nobody, so their moves are their own.
  stocks.leader.assign(static_cast<std::size_t>(n), -1);
  std::vector<char> follower(static_cast<std::size_t>(n), 0);
  std::vector<int> independent;
  for (int i = 0; i < n; ++i) {
    follower[static_cast<std::size_t>(i)] = rng.Chance(params.leaderShare) ? 1 : 0;
    if (!follower[static_cast<std::size_t>(i)]) independent.push_back(i);
  }
  for (int i = 0; i < n; ++i) {
    if (follower[static_cast<std::size_t>(i)] && !independent.empty())
      stocks.leader[static_cast<std::size_t>(i)] = independent[rng.Below(independent.size())];
  }
  return stocks;
}

// A stock's own move of a day: mostly calm, now and then a jump of 3 to 11 %.
double OwnMove(Rng& rng) {
  double r = rng.Normalish() * 0.012;
  if (rng.Chance(0.04)) r += (rng.Chance(0.5) ? 1.0 : -1.0) * (0.03 + rng.Unit() * 0.08);
  return r;
}

}  // namespace

Market GenerateMarket(const MarketParams& params) {
  if (params.stocks < 0 || params.days < 0) throw std::runtime_error("negative market size");
  const int n = params.stocks;
  const int days = params.days;
  Rng rng(params.seed * 0x2545F4914F6CDD1DULL + 0x1234567ULL);

  Stocks stocks = MakeStocks(params, rng);
  Market market;
  market.codes = std::move(stocks.codes);
  market.names = std::move(stocks.names);
  const int32_t cap = params.highPrices ? 2000000 : 32767;
  const std::vector<double>& start = stocks.start;
  const std::vector<int>& leader = stocks.leader;

  // move[d][i]: relative move of stock i from day d + 1 to day d (d = days - 1 has none).
  std::vector<std::vector<double>> move(static_cast<std::size_t>(days),
                                        std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (int d = days - 2; d >= 0; --d) {
    auto& m = move[static_cast<std::size_t>(d)];
    for (int i = 0; i < n; ++i) {
      m[static_cast<std::size_t>(i)] = OwnMove(rng);
    }
  }
  for (int d = days - 3; d >= 0; --d) {
    for (int i = 0; i < n; ++i) {
      const int l = leader[static_cast<std::size_t>(i)];
      if (l < 0) continue;
      move[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] =
          move[static_cast<std::size_t>(d + 1)][static_cast<std::size_t>(l)] +
          rng.Normalish() * 0.002;
    }
  }

  market.leader = leader;
  market.price.assign(static_cast<std::size_t>(days),
                      std::vector<int32_t>(static_cast<std::size_t>(n), 0));
  for (int i = 0; i < n; ++i) {
    double p = start[static_cast<std::size_t>(i)];
    for (int d = days - 1; d >= 0; --d) {
      if (d < days - 1) p *= 1.0 + move[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)];
      p = std::clamp(p, 1.0, static_cast<double>(cap));
      market.price[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] =
          static_cast<int32_t>(std::floor(p + 0.5));
    }
  }
  // Days without a quote.
  for (int d = 0; d < days; ++d)
    for (int i = 0; i < n; ++i)
      if (rng.Chance(params.gapShare))
        market.price[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] = 0;
  return market;
}

namespace {

// A generator of its own for each (seed, stock, day, purpose): the draws of a day do not
// depend on which other days are generated.
Rng DayRng(uint64_t seed, int stock, int64_t dayNumber, uint64_t purpose) {
  Rng mix(seed * 0x9E3779B97F4A7C15ULL ^ 0x5DEECE66DULL);
  uint64_t state = mix.Next();
  for (uint64_t part : {static_cast<uint64_t>(stock), static_cast<uint64_t>(dayNumber), purpose}) {
    Rng step(state ^ (part * 0xD1B54A32D192ED03ULL));
    state = step.Next();
  }
  return Rng(state);
}

constexpr uint64_t kMovePurpose = 1;
constexpr uint64_t kGapPurpose = 2;

}  // namespace

Market GenerateCalendarMarket(const MarketParams& params,
                              const std::vector<std::chrono::sys_days>& days,
                              const std::function<bool(std::chrono::sys_days)>& isTradingDay) {
  if (params.stocks < 0) throw std::runtime_error("negative market size");
  const int n = params.stocks;
  Rng rng(params.seed * 0x2545F4914F6CDD1DULL + 0x1234567ULL);
  Stocks stocks = MakeStocks(params, rng);
  Market market;
  market.codes = std::move(stocks.codes);
  market.names = std::move(stocks.names);
  market.price.assign(days.size(), std::vector<int32_t>(static_cast<std::size_t>(n), 0));
  if (days.empty()) return market;

  // The trading days the prices draw on, oldest first: the market's own days and, before
  // them, the memory of its oldest day and one more for the followers' look back.
  std::vector<std::chrono::sys_days> calendar;
  {
    std::vector<std::chrono::sys_days> before;
    std::chrono::sys_days day = days.back();
    while (static_cast<int>(before.size()) < kCalendarMemoryDays + 1) {
      day -= std::chrono::days(1);
      if (isTradingDay(day)) before.push_back(day);
    }
    calendar.assign(before.rbegin(), before.rend());
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
      if (*it <= calendar.back()) throw std::runtime_error("market days must be newest first");
      calendar.push_back(*it);
    }
  }
  const std::size_t span = calendar.size();

  // ownMove[t][i] for the calendar's day t, then move[t][i]: a follower's move is its
  // leader's own move of the trading day before plus a little noise of its own.
  std::vector<std::vector<double>> ownMove(span, std::vector<double>(static_cast<std::size_t>(n)));
  std::vector<std::vector<double>> move(span,
                                        std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (std::size_t t = 0; t < span; ++t) {
    const int64_t dayNumber = calendar[t].time_since_epoch().count();
    for (int i = 0; i < n; ++i) {
      Rng dayRng = DayRng(params.seed, i, dayNumber, kMovePurpose);
      ownMove[t][static_cast<std::size_t>(i)] = OwnMove(dayRng);
      const int l = stocks.leader[static_cast<std::size_t>(i)];
      move[t][static_cast<std::size_t>(i)] =
          l < 0 ? ownMove[t][static_cast<std::size_t>(i)]
                : (t > 0 ? ownMove[t - 1][static_cast<std::size_t>(l)] : 0.0) +
                      dayRng.Normalish() * 0.002;
    }
  }

  // The price of day t is the start price times the moves of the kCalendarMemoryDays
  // trading days up to t, each weighed less the older it is: (K - k) / K for the move k
  // days back. A random walk that forgets slowly, computed afresh for each day from the
  // same terms in the same order, so that a day's price is the same whatever days
  // surround it.
  const int32_t cap = params.highPrices ? 2000000 : 32767;
  constexpr int kMemory = kCalendarMemoryDays;
  for (std::size_t d = 0; d < days.size(); ++d) {
    const std::size_t t = span - 1 - d;
    const int64_t dayNumber = calendar[t].time_since_epoch().count();
    for (int i = 0; i < n; ++i) {
      double p = stocks.start[static_cast<std::size_t>(i)];
      for (int k = kMemory - 1; k >= 0; --k) {
        const double weight = static_cast<double>(kMemory - k) / kMemory;
        p *= 1.0 + weight * move[t - static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
      }
      p = std::clamp(p, 1.0, static_cast<double>(cap));
      Rng gapRng = DayRng(params.seed, i, dayNumber, kGapPurpose);
      market.price[d][static_cast<std::size_t>(i)] =
          gapRng.Chance(params.gapShare) ? 0 : static_cast<int32_t>(std::floor(p + 0.5));
    }
  }
  return market;
}

}  // namespace torivane::testdata
