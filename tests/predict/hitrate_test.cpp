#include "predict/hitrate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace torivane {
namespace {

float RateOf(int hits) { return static_cast<float>(100.0f * hits) / 98.0f; }

// Reference text, worked out apart from the code under test: the float is
// m / 2^k exactly; long division gives its decimal digits one by one, then
// 15 significant digits are kept, raised when the next digit is 5 or more.
std::string ReferenceText(float value) {
  int exp = 0;
  const float frac = std::frexp(value, &exp);
  uint64_t m = static_cast<uint64_t>(std::ldexp(frac, 24));
  int k = 24 - exp;  // value = m / 2^k
  EXPECT_GE(k, 0);
  EXPECT_LE(k, 40);
  const uint64_t den = uint64_t{1} << k;
  std::string intPart = std::to_string(m / den);
  uint64_t rem = m % den;
  std::string frac_digits;
  while (rem != 0) {
    rem *= 10;  // rem < 2^40, so rem * 10 fits
    frac_digits += static_cast<char>('0' + rem / den);
    rem %= den;
  }
  std::string all = intPart + frac_digits;  // digits with the point after intPart
  size_t pointAt = intPart.size();
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  size_t keep = first + 15;
  if (keep < all.size()) {
    bool up = all[keep] >= '5';
    all.resize(keep);
    for (size_t i = keep; up && i-- > 0;) {
      if (all[i] == '9') {
        all[i] = '0';
      } else {
        ++all[i];
        up = false;
      }
    }
    if (up) {
      all.insert(all.begin(), '1');
      ++pointAt;
    }
  }
  all.resize(std::max(all.size(), pointAt), '0');
  std::string whole = all.substr(0, pointAt);
  std::string fraction = all.substr(pointAt);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

TEST(HitRateText, ExamplesOfTheResultFile) {
  const struct {
    int hits;
    const char* text;
  } cases[] = {{0, "0"},
               {1, "1.02040815353394"},
               {2, "2.04081630706787"},
               {49, "50"},
               {68, "69.3877563476563"},  // exact half, raised
               {90, "91.8367309570313"},  // exact half, raised
               {98, "100"}};
  for (const auto& c : cases) EXPECT_EQ(HitRateText(RateOf(c.hits)), c.text) << c.hits;
}

TEST(HitRateText, AllHitCountsMatchTheLongDivision) {
  for (int hits = 0; hits <= 98; ++hits) {
    const float rate = RateOf(hits);
    // The rate is the float nearest to 100 * hits / 98: compare the distances of
    // the rate and its two neighbours in whole units of 2^-40, times 98.
    auto distance = [&](float x) {
      const auto scaled = static_cast<int64_t>(std::ldexp(static_cast<double>(x), 40));
      const int64_t diff = scaled * 98 - (int64_t{100} * hits << 40);
      return diff < 0 ? -diff : diff;
    };
    EXPECT_LE(distance(rate), distance(std::nextafter(rate, 0.0f))) << hits;
    EXPECT_LE(distance(rate), distance(std::nextafter(rate, 200.0f))) << hits;

    const std::string text = HitRateText(rate);
    EXPECT_EQ(text, ReferenceText(rate)) << hits;
    // 15 digits tell the float apart from every other.
    EXPECT_EQ(static_cast<float>(ReadDecimal(text)), rate) << text;
  }
}

TEST(HitRateText, GeneralFloats) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.100000001490116"},  // leading zeros do not count
      {0.000123f, "0.00012300000526011"},
      {-1.5f, "-1.5"},
      {-0.0f, "0"},
      {33554432.0f, "33554432"},
      {1e15f, "999999986991104"},
      {1e16f, "10000000272564200"},  // whole-number digits past the 15th become zeros
      {FLT_MAX, "340282346638529000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(),
       "0.00000000000000000000000000000000000000000000140129846432482"},
      {std::nextafter(1.0f, 0.0f), "0.999999940395355"},
  };
  for (const auto& c : cases) EXPECT_EQ(HitRateText(c.value), c.text) << c.value;
  EXPECT_EQ(HitRateText(0.1f), ReferenceText(0.1f));
}

TEST(RoundSignificant, CarriesIntoANewDigit) {
  ExactDecimal n{false, "9999995", 1};  // 9.999995
  RoundSignificant(n, 6);
  EXPECT_EQ(n.digits, "1");
  EXPECT_EQ(n.exponent, 2);
  ExactDecimal m{false, "1249", 0};  // 0.1249
  RoundSignificant(m, 2);
  EXPECT_EQ(m.digits, "12");
  ExactDecimal z{false, "5", -1};  // 0.05 to no digit at all
  RoundSignificant(z, 0);
  EXPECT_EQ(z.digits, "1");
  EXPECT_EQ(z.exponent, 0);
}

TEST(ExpandExact, GivesEveryDigit) {
  const ExactDecimal tenth = ExpandExact(0.1);
  EXPECT_EQ(tenth.digits, "1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(tenth.exponent, 0);
  const ExactDecimal big = ExpandExact(-1.5e300);
  EXPECT_TRUE(big.negative);
  EXPECT_EQ(big.exponent, 301);
  EXPECT_EQ(ExpandExact(std::numeric_limits<double>::denorm_min()).exponent, -323);
  EXPECT_EQ(ExpandExact(1024.0).digits, "1024");
  EXPECT_EQ(ExpandExact(1024.0).exponent, 4);
  EXPECT_TRUE(ExpandExact(0.0).digits.empty());
}

TEST(ReadDecimal, WholeTextToTheNearestDouble) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"69.3877563476563", true, 69.3877563476563},
      {"100", true, 100.0},
      {"0", true, 0.0},
      {"-2.5", true, -2.5},
      {"+2.5", true, 2.5},
      {".5", true, 0.5},
      {"5.", true, 5.0},
      {"1e3", true, 1000.0},
      {"1.5E-2", true, 0.015},
      {"1e-400", true, 0.0},  // below the smallest double: nearest is zero
      {"1e400", false, 0.0},
      {"", false, 0.0},
      {" 1", false, 0.0},
      {"1 ", false, 0.0},
      {"1,5", false, 0.0},
      {"abc", false, 0.0},
      {"0x10", false, 0.0},
      {"inf", false, 0.0},
      {"nan", false, 0.0},
      {"1e", false, 0.0},
      {".", false, 0.0},
      {"-", false, 0.0},
  };
  for (const auto& c : cases) {
    bool ok = !c.ok;
    const double value = ReadDecimal(c.text, &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(ReadDecimal("0.1"), 0.1);  // no out-parameter needed
  bool ok = false;
  EXPECT_EQ(ReadDecimal("0." + std::string(400, '0') + "1", &ok), 0.0);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace torivane
