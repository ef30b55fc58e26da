// Number forms of the result tab.
#pragma once

#include <string>

namespace torivane {

// Fixed-point text with 5 significant digits and one digit after the point:
// 65 -> "65.0", 12.345 -> "12.3", 69.3877563476563 -> "69.4". More than 5 digits
// before the point gives scientific notation: the 5 digits as d.dddd with trailing zeros
// dropped, "E", the exponent's sign and at least two digits (123456 -> "1.2346E+05",
// 1e20 -> "1E+20"). Both roundings raise an exact half (0.25 -> "0.3"); a value that
// rounds to zero shows no sign ("0.0"); NaN and infinities give "NAN", "INF", "-INF".
std::string FormatRate(double value);

}  // namespace torivane
