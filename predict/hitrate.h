// Hit-rate texts as the result file keeps them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// At most 15 significant digits of the exact value of `rate`, an exact half raised,
// trailing zeros and a bare point dropped: 1 hit -> "1.02040815353394", 98 hits -> "100".
// Never an exponent: 0.1f -> "0.100000001490116" (leading zeros do not count), 1e16f ->
// "10000000272564200". A negative value gets "-", zero of either sign "0"; NaN and
// infinities give "NAN", "INF", "-INF".
std::string HitRateText(float rate);

// The exact value of a finite double in decimal: ±0.d1d2d3... × 10^exponent with
// d1 not zero and no trailing zero digit; `digits` is empty for zero.
// Every double has a finite decimal expansion (a power of two divides a power of ten).
struct ExactDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
ExactDecimal ExpandExact(double value);

// Keeps `count` significant digits (a negative count leaves zero), raising the last kept digit when
// the first dropped one is 5 or more (an exact half goes away from zero); trailing zeros are
// dropped.
void RoundSignificant(ExactDecimal& number, int count);

// A decimal text read back to the nearest double; `ok` false when the text is not a number.
// The whole text must be [sign] digits [. digits] (or [sign] . digits) with an optional
// exponent (e or E, [sign] digits): no blanks, no ",", no "inf", "nan" or hexadecimal; "."
// in any locale. Too small for a double gives 0 (ok); too large gives ok false.
double ReadDecimal(std::string_view text, bool* ok = nullptr);

// The hit count (out of the 98 back-test days) a hit rate in percent stands for: the rate
// times 98 / 100 to the nearest whole hit, kept within 0..98.
int HitsOfRate(double rate);
// The same for a hit-rate text as the result file holds it, read exactly (ReadDecimal);
// nullopt when the text is not a number.
std::optional<int> HitsOfRateText(std::string_view rateText);

}  // namespace torivane
