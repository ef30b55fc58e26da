// Number forms of the result tab.
#pragma once

#include <string>

namespace torivane {

// Fixed-point text with 5 significant digits and one digit after the point:
// 65 -> "65.0", 12.345 -> "12.3", 69.3877563476563 -> "69.4". More than 5 digits
// before the point gives scientific notation.
std::string FormatRate(double value);

}  // namespace torivane
