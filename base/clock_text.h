// Date and time texts of the status bar and the trading-day list.
#pragma once

#include <chrono>
#include <string>

namespace torivane {

// "yyyy/mm/dd"
std::string DateText(std::chrono::year_month_day day);

// The current local date and time as "yyyy/mm/dd hh:nn:ss" (24-hour clock).
std::string LocalTimestampText();

// Today's local calendar date.
std::chrono::year_month_day LocalToday();

}  // namespace torivane
