/*
 * Formats dates and local times as slash-separated text and reads the local calendar date, all
 * through a broken-down local time.
 */
#include "base/clock_text.h"

#include <cstdio>
#include <ctime>

namespace torivane {

namespace {
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm instead of a shared static one.
  localtime_r(&now, &tm);
  return tm;
}
}  // namespace

std::string DateText(std::chrono::year_month_day day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buf;
}

std::string LocalTimestampText() {
  const std::tm tm = LocalNow();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

std::chrono::year_month_day LocalToday() {
  const std::tm tm = LocalNow();
  // tm_year counts from 1900 and tm_mon counts from 0, so both are shifted to calendar values.
  return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

}  // namespace torivane
