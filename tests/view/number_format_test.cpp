#include "view/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/record.h"
#include "predict/hitrate.h"

namespace torivane {
namespace {

TEST(FormatRate, FiveSignificantDigitsThenOneDecimal) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {65, "65.0"},
      {7.5, "7.5"},
      {ParseNumber("12.345"), "12.3"},
      {100, "100.0"},
      {0, "0.0"},
      {ParseNumber("69.3877563476563"), "69.4"},
      {ParseNumber("1.02040815353394"), "1.0"},
      {-3.5, "-3.5"},
      {0.25, "0.3"},  // an exact half goes up
      {-0.25, "-0.3"},
      {0.05, "0.1"},
      {0.04999, "0.0"},
      {0.001, "0.0"},
      {-0.01, "0.0"},  // no sign once nothing is left
      {-0.0, "0.0"},
      {0.96, "1.0"},
      {9.96, "10.0"},
      {99.96, "100.0"},
      {1.04996, "1.1"},  // 5 digits first: 1.0500, then 1.1
      {1234.56, "1234.6"},
      {12345.6, "12346.0"},  // the tenths are beyond 5 digits
      {99999.4, "99999.0"},
      // More than 5 digits before the point: scientific, trailing zeros dropped.
      {99999.5, "1E+05"},
      {123456, "1.2346E+05"},
      {-123456, "-1.2346E+05"},
      {1e20, "1E+20"},
      {1.5e300, "1.5E+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRate(c.value), c.text) << c.value;
  EXPECT_EQ(FormatRate(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FormatRate(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FormatRate, EveryHitRateThroughTheResultFile) {
  // Written as hit-rate text, read back with ParseNumber, shown with one decimal;
  // expected: 1000 * hits / 98 rounded half up, in tenths.
  for (int hits = 0; hits <= 98; ++hits) {
    const float rate = static_cast<float>(100.0f * hits) / 98.0f;
    const int tenths = (1000 * hits + 49) / 98;
    const std::string expected = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    EXPECT_EQ(FormatRate(ParseNumber(HitRateText(rate))), expected) << hits;
  }
}

}  // namespace
}  // namespace torivane
