// Hit-rate texts as the result file keeps them.
#pragma once

#include <string>
#include <string_view>

namespace torivane {

// At most 15 significant digits of the exact value of `rate`, an exact half raised,
// trailing zeros and a bare point dropped: 1 hit -> "1.02040815353394", 98 hits -> "100".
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

// Keeps `count` significant digits (a negative count leaves zero), raising the last kept digit when the first
// dropped one is 5 or more (an exact half goes away from zero); trailing zeros are dropped.
void RoundSignificant(ExactDecimal& number, int count);

// A decimal text read back to the nearest double; `ok` false when the text is not a number.
double ReadDecimal(std::string_view text, bool* ok = nullptr);

}  // namespace torivane
