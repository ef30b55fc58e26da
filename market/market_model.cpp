#include "market/market_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "base/splitmix64.h"

namespace torivane::market {

namespace {

// The market's draws: splitmix64 (base/splitmix64.h) and a few shapes made from it. Only
// integer arithmetic and exactly rounded double operations (+ - * /) are used below, so a
// seed gives the same market everywhere.
class Rng : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
  bool Chance(double share) { return Unit() < share; }
  // Roughly normal with mean 0 and deviation 1 (sum of 12 uniforms).
  double Normalish() {
    double s = 0;
    for (int i = 0; i < 12; ++i) s += Unit();
    return s - 6.0;
  }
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

// A move of sd about 1 with a jump of 2.5 to 9 sd now and then (heavier tails than normal).
double JumpyNormal(Rng& rng) {
  double e = rng.Normalish();
  if (rng.Chance(0.04)) e += (rng.Chance(0.5) ? 1.0 : -1.0) * (2.5 + rng.Unit() * 6.5);
  return e / 1.58;
}

// Variance that drifts: GARCH(1, 1) on the shocks it is fed, long-run variance 1.
struct Garch {
  double alpha = 0, beta = 0, var = 1;
  explicit Garch(double clustering) : alpha(0.1 * clustering), beta(0.85 * clustering) {}
  double Deviation() const { return std::sqrt(var); }
  void Feed(double shock) { var = (1 - alpha - beta) + alpha * shock * shock + beta * var; }
};

Market GenerateRichMarket(const MarketParams& params) {
  const int n = params.stocks;
  const int days = params.days;
  const auto N = static_cast<std::size_t>(n);
  Rng rng(params.seed * 0x2545F4914F6CDD1DULL + 0x7654321ULL);
  Stocks stocks = MakeStocks(params, rng);
  Market market;
  market.codes = std::move(stocks.codes);
  market.names = std::move(stocks.names);
  market.leader = stocks.leader;
  market.thin.assign(N, false);
  market.pairCorrelation.assign(N, std::nan(""));

  std::vector<double> sigma(N), beta(N), tradeShare(N, 1.0);
  std::vector<int> sector(N, 0);
  for (std::size_t i = 0; i < N; ++i) {
    sigma[i] = 0.010 + 0.015 * rng.Unit();
    beta[i] = 0.6 + 0.8 * rng.Unit();
    if (params.sectors > 0) sector[i] = static_cast<int>(rng.Below(params.sectors));
    if (market.leader[i] < 0 && rng.Chance(params.thinShare)) {
      market.thin[i] = true;
      tradeShare[i] = 0.3 + 0.5 * rng.Unit();
    }
  }
  // Planted pairs among the stocks that trade every day and copy no one.
  std::vector<int> free;
  for (int i = 0; i < n; ++i)
    if (!market.thin[static_cast<std::size_t>(i)] && market.leader[static_cast<std::size_t>(i)] < 0)
      free.push_back(i);
  for (std::size_t k = free.size(); k > 1; --k) std::swap(free[k - 1], free[rng.Below(k)]);
  std::vector<int> pairLeader(N, -1);
  for (int k = 0; k < params.plantedPairs && 2 * k + 1 < static_cast<int>(free.size()); ++k) {
    const auto f = static_cast<std::size_t>(free[static_cast<std::size_t>(2 * k)]);
    pairLeader[f] = free[static_cast<std::size_t>(2 * k + 1)];
    market.leader[f] = pairLeader[f];
  }

  const double fs = params.factorShare, ss = params.sectors > 0 ? params.sectorShare : 0.0;
  const double own = std::sqrt(std::max(0.0, 1.0 - fs - ss));
  Garch marketVol(params.volClustering);
  std::vector<Garch> stockVol(N, Garch(params.volClustering));
  std::vector<double> sectorMove(static_cast<std::size_t>(std::max(params.sectors, 1)));
  // raw[t][i]: the stock's own move on day t (t = 0 oldest); move[t][i] with the leads.
  std::vector<std::vector<double>> raw(static_cast<std::size_t>(days), std::vector<double>(N));
  std::vector<std::vector<double>> move = raw;
  for (int t = 0; t < days; ++t) {
    const double factor = rng.Normalish();
    for (double& g : sectorMove) g = rng.Normalish();
    const double common = marketVol.Deviation();
    marketVol.Feed(factor);
    for (std::size_t i = 0; i < N; ++i) {
      const double e = JumpyNormal(rng);
      const double v = common * stockVol[i].Deviation();
      stockVol[i].Feed(e);
      raw[static_cast<std::size_t>(t)][i] =
          sigma[i] * v *
          (std::sqrt(fs) * beta[i] * factor +
           std::sqrt(ss) * sectorMove[static_cast<std::size_t>(sector[i])] + own * e);
    }
  }
  const double rho = params.pairCorrelation;
  for (int t = 0; t < days; ++t) {
    const auto T = static_cast<std::size_t>(t);
    for (std::size_t i = 0; i < N; ++i) {
      double m = raw[T][i];
      if (t > 0 && pairLeader[i] >= 0) {
        const auto l = static_cast<std::size_t>(pairLeader[i]);
        m = rho * sigma[i] / sigma[l] * raw[T - 1][l] + std::sqrt(1 - rho * rho) * raw[T][i];
      } else if (t > 0 && stocks.leader[i] >= 0) {
        m = raw[T - 1][static_cast<std::size_t>(stocks.leader[i])] + rng.Normalish() * 0.002;
      }
      move[T][i] = m;
    }
  }
  for (std::size_t f = 0; f < N; ++f) {
    if (pairLeader[f] < 0) continue;
    const auto l = static_cast<std::size_t>(pairLeader[f]);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int t = 1; t < days; ++t) {
      const double x = move[static_cast<std::size_t>(t)][f],
                   y = move[static_cast<std::size_t>(t - 1)][l];
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double k = days - 1;
    market.pairCorrelation[f] =
        (sxy - sx * sy / k) / std::sqrt((sxx - sx * sx / k) * (syy - sy * sy / k));
  }

  // Stale closes: their own generator, so that every other draw stays as it was.
  market.stale.assign(N, false);
  Rng staleRng(params.seed * 0x9E3779B97F4A7C15ULL + 0x57A1EULL);
  const double staleFrom = std::clamp(params.staleFrom, 0.0, 1.0);
  std::vector<double> staleAt(N, 1.0);
  for (std::size_t i = 0; i < N; ++i) {
    market.stale[i] = staleRng.Chance(params.staleShare);
    if (market.stale[i]) staleAt[i] = staleFrom + (1.0 - staleFrom) * staleRng.Unit();
  }

  const int32_t cap = params.highPrices ? 2000000 : 32767;
  market.price.assign(static_cast<std::size_t>(days), std::vector<int32_t>(N, 0));
  for (std::size_t i = 0; i < N; ++i) {
    double p = stocks.start[i];
    int32_t quote = 0;
    for (int t = 0; t < days; ++t) {
      const double before = p;
      if (t > 0) p *= 1.0 + move[static_cast<std::size_t>(t)][i];
      p = std::clamp(p, 1.0, static_cast<double>(cap));
      // A stale close is the price of a trade at point u of the day: the part u of the move.
      double close = p;
      if (t > 0 && market.stale[i])
        close = std::clamp(before + staleAt[i] * (p - before), 1.0, static_cast<double>(cap));
      // A thin stock's price stays on the days it does not trade.
      if (t == 0 || !market.thin[i] || rng.Chance(tradeShare[i]))
        quote = static_cast<int32_t>(std::floor(close + 0.5));
      market.price[static_cast<std::size_t>(days - 1 - t)][i] = quote;
    }
  }
  for (int d = 0; d < days; ++d)
    for (std::size_t i = 0; i < N; ++i)
      if (rng.Chance(params.gapShare)) market.price[static_cast<std::size_t>(d)][i] = 0;
  return market;
}

}  // namespace

MarketStocks MarketStockNames(const MarketParams& params) {
  if (params.stocks < 0) throw std::runtime_error("negative market size");
  // The plain and the calendar market draw their stocks first, from this generator.
  Rng rng(params.seed * 0x2545F4914F6CDD1DULL + 0x1234567ULL);
  Stocks stocks = MakeStocks(params, rng);
  return {std::move(stocks.codes), std::move(stocks.names)};
}

Market GenerateMarket(const MarketParams& params) {
  if (params.stocks < 0 || params.days < 0) throw std::runtime_error("negative market size");
  if (params.Rich()) return GenerateRichMarket(params);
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
constexpr uint64_t kFollowPurpose = 3;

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
  market.leader = stocks.leader;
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

  // How much of its leader's move each follower takes: all of it (a copy), or with
  // followCorrelationMax set a share rho drawn for the follower, its own move weighed
  // sqrt(1 - rho^2), so that the two moves correlate about rho.
  std::vector<double> follow(static_cast<std::size_t>(n), 1.0);
  const bool partial = params.followCorrelationMax > 0;
  if (partial) {
    for (int i = 0; i < n; ++i) {
      if (stocks.leader[static_cast<std::size_t>(i)] < 0) continue;
      Rng followRng = DayRng(params.seed, i, 0, kFollowPurpose);
      follow[static_cast<std::size_t>(i)] =
          params.followCorrelationMin +
          (params.followCorrelationMax - params.followCorrelationMin) * followRng.Unit();
    }
  }

  // ownMove[t][i] for the calendar's day t, then move[t][i]: a follower's move is its
  // leader's own move of the trading day before plus a little noise of its own, or with
  // partial following a share of it beside a move of its own.
  std::vector<std::vector<double>> ownMove(span, std::vector<double>(static_cast<std::size_t>(n)));
  std::vector<std::vector<double>> move(span,
                                        std::vector<double>(static_cast<std::size_t>(n), 0.0));
  for (std::size_t t = 0; t < span; ++t) {
    const int64_t dayNumber = calendar[t].time_since_epoch().count();
    for (int i = 0; i < n; ++i) {
      Rng dayRng = DayRng(params.seed, i, dayNumber, kMovePurpose);
      ownMove[t][static_cast<std::size_t>(i)] = OwnMove(dayRng);
      const int l = stocks.leader[static_cast<std::size_t>(i)];
      const double own = ownMove[t][static_cast<std::size_t>(i)];
      const double led = l >= 0 && t > 0 ? ownMove[t - 1][static_cast<std::size_t>(l)] : 0.0;
      if (l < 0) {
        move[t][static_cast<std::size_t>(i)] = own;
      } else if (partial) {
        const double rho = follow[static_cast<std::size_t>(i)];
        move[t][static_cast<std::size_t>(i)] = rho * led + std::sqrt(1 - rho * rho) * own;
      } else {
        move[t][static_cast<std::size_t>(i)] = led + dayRng.Normalish() * 0.002;
      }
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

}  // namespace torivane::market
