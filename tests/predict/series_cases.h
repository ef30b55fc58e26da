// Class series for the predictor tests: the fixed shapes, a generator of many shapes and the
// classes of a generated market.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "market/market_model.h"
#include "store/series.h"

namespace torivane::predict_cases {

using Series = std::array<uint8_t, 250>;

// A class series as the loader gives it: `cls(d)` for days 0..248, class 0 on day 249.
template <typename F>
Series Make(F cls) {
  Series s{};
  for (int d = 0; d < 249; ++d) s[d] = static_cast<uint8_t>(cls(d));
  s[249] = 0;
  return s;
}

// Hand-made series: steady, alternating, a lone newest class, class 0 on back-test days,
// all class 0, and the series of the group-order case.
inline std::vector<Series> FixedSeries() {
  return {
      Make([](int) { return 3; }),
      Make([](int) { return 2; }),
      Make([](int d) { return d == 0 ? 1 : 4; }),
      Make([](int d) { return d % 2 == 0 ? 1 : 4; }),
      Make([](int d) { return d <= 14 ? 1 : 4; }),
      Make([](int d) { return d == 0 || (d >= 16 && d <= 20) ? 2 : 3; }),
      Make([](int d) { return 1 + (d * 7 + d / 3) % 4; }),
      Make([](int d) { return d == 5 || d == 60 ? 0 : 1; }),
      Make([](int) { return 0; }),
      Make([](int d) { return d % 3 == 0 ? 0 : 1 + d % 4; }),
  };
}

// Class series of many shapes: uniform, few classes (many ties), long runs, periodic,
// all equal, class 0 at odd places, and near copies of the picked series.
class SeriesMaker {
 public:
  explicit SeriesMaker(uint64_t seed) : rng_(seed) {}

  Series Next(const Series* like = nullptr) {
    Series s{};
    const unsigned kind = rng_() % 9;
    const uint8_t a = static_cast<uint8_t>(1 + rng_() % 4);
    const uint8_t b = static_cast<uint8_t>(1 + rng_() % 4);
    const unsigned period = 1 + rng_() % 7;
    for (int d = 0; d < 250; ++d) {
      switch (kind) {
        case 0:
          s[d] = static_cast<uint8_t>(1 + rng_() % 4);
          break;
        case 1:
          s[d] = rng_() % 2 ? a : b;
          break;
        case 2:
          s[d] = a;
          break;
        case 3:
          s[d] = (d / period) % 2 ? a : b;
          break;
        case 4:
          s[d] = static_cast<uint8_t>(1 + (d / period) % 4);
          break;
        case 5:
          s[d] = rng_() % 8 == 0 ? b : a;
          break;
        case 6:
          s[d] = static_cast<uint8_t>(rng_() % 5);
          break;  // class 0 anywhere
        case 7:
          s[d] = like && rng_() % 6 ? (*like)[(d + 1) % 250] : static_cast<uint8_t>(1 + rng_() % 4);
          break;
        default:
          s[d] = static_cast<uint8_t>(rng_() % 3 == 0 ? 4 : 1 + rng_() % 2);
          break;
      }
    }
    // A few class-0 days at odd places; day 249 is 0 as the loader leaves it, most of the time.
    const unsigned zeros = rng_() % 4 == 0 ? 1 + rng_() % 4 : 0;
    for (unsigned z = 0; z < zeros; ++z) s[rng_() % 250] = 0;
    if (rng_() % 5 != 0) s[249] = 0;
    return s;
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// The move classes of every stock of a generated market without gaps, as LoadAllSeries
// gives them from its store.
inline std::vector<Series> MarketClasses(const market::Market& market) {
  const int stocks = static_cast<int>(market.codes.size());
  const int days = static_cast<int>(market.price.size());
  std::vector<Series> out(static_cast<size_t>(stocks));
  for (int i = 0; i < stocks; ++i) {
    for (int d = 0; d + 1 < 250 && d + 1 < days; ++d)
      out[i][d] = MoveClass(market.price[d][i], market.price[d + 1][i]);
    out[i][249] = 0;
  }
  return out;
}

inline std::vector<const uint8_t*> Pointers(const std::vector<Series>& series) {
  std::vector<const uint8_t*> out;
  for (const Series& s : series) out.push_back(s.data());
  return out;
}

}  // namespace torivane::predict_cases
