// Hit-rate texts as the result file keeps them.
#pragma once

#include <string>
#include <string_view>

namespace torivane {

// At most 15 significant digits of the exact value of `rate`, an exact half raised,
// trailing zeros and a bare point dropped: 1 hit -> "1.02040815353394", 98 hits -> "100".
std::string HitRateText(float rate);

// A decimal text read back to the nearest double; `ok` false when the text is not a number.
double ReadDecimal(std::string_view text, bool* ok = nullptr);

}  // namespace torivane
