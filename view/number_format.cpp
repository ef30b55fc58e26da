#include "view/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "predict/hitrate.h"

namespace torivane {

std::string FormatRate(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // Two roundings, both on the exact decimal value and both raising an exact half:
  // first to 5 significant digits, then to one digit after the point.
  ExactDecimal number = ExpandExact(value);
  RoundSignificant(number, 5);

  if (number.exponent > 5) {
    // Six or more digits before the point: d.dddd with trailing zeros dropped,
    // then "E", the exponent's sign and at least two digits ("1.2346E+05").
    const std::string& d = number.digits;
    std::string text = number.negative ? "-" : "";
    text += d.substr(0, 1);
    if (d.size() > 1) {
      text += '.';
      text.append(d, 1);
    }
    const int exp10 = number.exponent - 1;
    text += exp10 < 0 ? "E-" : "E+";
    const std::string expDigits = std::to_string(std::abs(exp10));
    if (expDigits.size() < 2) text += '0';
    text += expDigits;
    return text;
  }

  // Digits up to the first one after the point.
  RoundSignificant(number, number.exponent + 1);
  const std::string& d = number.digits;
  if (d.empty()) return "0.0";    // no sign on a value that rounds to zero
  const int e = number.exponent;  // digits before the point; 0 or less below 1
  std::string whole, tenth = "0";
  if (e <= 0) {
    // Only e == 0 survives the rounding to one decimal: 0.d
    whole = "0";
    tenth = d.substr(0, 1);
  } else {
    const auto n = static_cast<size_t>(e);
    whole = d.substr(0, std::min(n, d.size()));
    whole.append(n > d.size() ? n - d.size() : 0, '0');
    if (d.size() > n) tenth = d.substr(n, 1);
  }
  std::string text = number.negative ? "-" : "";
  text += whole;
  text += '.';
  text += tenth;
  return text;
}

}  // namespace torivane
