// Date and time texts of the status bar and the trading-day list.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace torivane {

// "yyyy/mm/dd"
std::string DateText(std::chrono::year_month_day day);

// The date of a "yyyy/mm/dd" text as DateText writes it: four-digit year, two-digit month
// and day, a day the calendar has; nullopt for any other text.
std::optional<std::chrono::year_month_day> ReadDateText(std::string_view text);

// The current local date and time as "yyyy/mm/dd hh:nn:ss" (24-hour clock).
std::string LocalTimestampText();

// Today's local calendar date.
std::chrono::year_month_day LocalToday();

}  // namespace torivane
