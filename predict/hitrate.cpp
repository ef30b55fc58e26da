#include "predict/hitrate.h"

#include "base/record.h"
#include "predict/predictor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace torivane {

namespace {

// Multiplies a decimal number held as digits, least significant first, by a small factor.
void MultiplySmall(std::vector<uint8_t>& digits, unsigned factor) {
  unsigned carry = 0;
  for (auto& d : digits) {
    const unsigned v = d * factor + carry;
    d = static_cast<uint8_t>(v % 10);
    carry = v / 10;
  }
  while (carry > 0) {
    digits.push_back(static_cast<uint8_t>(carry % 10));
    carry /= 10;
  }
}

// Rough power of ten of a well-formed decimal text with a non-zero digit: the place
// of its first non-zero digit (0 for the units) plus its exponent. Negative means below 1.
long DecimalMagnitude(std::string_view s) {
  long intDigits = 0, fracDigits = 0;
  long firstInt = -1, firstFrac = -1;  // where the first non-zero digit stands
  bool seenPoint = false;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seenPoint = true;
    } else if (!seenPoint) {
      if (firstInt < 0 && s[i] != '0') firstInt = intDigits;
      ++intDigits;
    } else {
      ++fracDigits;
      if (firstInt < 0 && firstFrac < 0 && s[i] != '0') firstFrac = fracDigits;
    }
  }
  const long place = firstInt >= 0 ? intDigits - 1 - firstInt : -firstFrac;
  long exp = 0;
  if (i < s.size()) {
    bool negative = false;
    ++i;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    for (; i < s.size(); ++i) exp = std::min(exp * 10 + (s[i] - '0'), 100000L);
    if (negative) exp = -exp;
  }
  return place + exp;
}

}  // namespace

ExactDecimal ExpandExact(double value) {
  ExactDecimal result;
  result.negative = std::signbit(value);
  if (value == 0.0 || !std::isfinite(value)) return result;

  // |value| = mantissa * 2^exponent with an odd integer mantissa of at most 53 bits.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  while (mantissa % 2 == 0) {
    mantissa /= 2;
    ++exponent;
  }

  // m * 2^-k = m * 5^k / 10^k; with a positive exponent the value is a whole number.
  std::vector<uint8_t> digits;  // least significant first
  for (uint64_t m = mantissa; m > 0; m /= 10) digits.push_back(static_cast<uint8_t>(m % 10));
  int scale = 0;  // the value is digits * 10^scale
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) MultiplySmall(digits, 2);
  } else {
    for (int i = 0; i < -exponent; ++i) MultiplySmall(digits, 5);
    scale = exponent;
  }
  size_t low = 0;
  while (digits[low] == 0) ++low;  // trailing zeros of the whole number
  for (size_t i = digits.size(); i > low; --i)
    result.digits += static_cast<char>('0' + digits[i - 1]);
  result.exponent = static_cast<int>(digits.size()) + scale;
  return result;
}

void RoundSignificant(ExactDecimal& number, int count) {
  if (count < 0) {
    number.digits.clear();
    return;
  }
  const auto keep = static_cast<size_t>(count);
  if (number.digits.size() <= keep) return;
  const bool raise = number.digits[keep] >= '5';
  number.digits.resize(keep);
  if (raise) {
    size_t i = keep;
    while (i > 0 && number.digits[i - 1] == '9') --i;
    number.digits.resize(i);
    if (i == 0) {
      number.digits.assign(1, '1');  // 9.99... went up to the next power of ten
      ++number.exponent;
    } else {
      ++number.digits[i - 1];
    }
  }
  while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
}

std::string HitRateText(float rate) {
  if (std::isnan(rate)) return "NAN";
  if (std::isinf(rate)) return rate < 0 ? "-INF" : "INF";
  ExactDecimal number = ExpandExact(rate);  // a float converts to double exactly
  RoundSignificant(number, 15);
  if (number.digits.empty()) return "0";

  std::string text = number.negative ? "-" : "";
  const std::string& d = number.digits;
  const int e = number.exponent;
  if (e <= 0) {
    text += "0.";
    text.append(static_cast<size_t>(-e), '0');
    text += d;
  } else if (static_cast<size_t>(e) >= d.size()) {
    text += d;
    text.append(static_cast<size_t>(e) - d.size(), '0');
  } else {
    text += d.substr(0, static_cast<size_t>(e));
    text += '.';
    text += d.substr(static_cast<size_t>(e));
  }
  return text;
}

double ReadDecimal(std::string_view text, bool* ok) {
  if (ok) *ok = false;
  if (!IsDecimalText(text)) return 0.0;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double: the nearest one is zero. Too large: no double holds it.
    if (DecimalMagnitude(text) >= 0) return 0.0;
    value = text.front() == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return 0.0;
  }
  if (ok) *ok = true;
  return value;
}

int HitsOfRate(double rate) {
  const long hits = std::lround(rate * kBackTestDays / 100.0);
  return static_cast<int>(std::clamp<long>(hits, 0, kBackTestDays));
}

std::optional<int> HitsOfRateText(std::string_view rateText) {
  bool ok = false;
  const double rate = ReadDecimal(rateText, &ok);
  if (!ok) return std::nullopt;
  return HitsOfRate(rate);
}

}  // namespace torivane
