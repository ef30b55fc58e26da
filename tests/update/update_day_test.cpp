// The cache read-ahead of the data update on its own: however many cores it keeps busy, it
// hands out each day what reading that day's cache alone gives, and leaves the same cache.
#include "update/update_day.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "base/file_io.h"
#include "market/market_model.h"
#include "market/quote_gen.h"
#include "store/store_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "update/update_run.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

constexpr year_month_day kRunDate{std::chrono::year(2024), std::chrono::month(6),
                                  std::chrono::day(14)};

std::map<std::string, std::string> FolderBytes(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    files[name] = e.is_symlink()     ? "link"
                  : e.is_directory() ? "folder"
                                     : testdata::ReadFileBytes(e.path());
  }
  return files;
}

TEST(CacheReadAheadTest, AnyNumberOfCoresGivesWhatEachDaysCacheGivesAlone) {
  testdata::TempDir dir("torivane-update-day");
  const fs::path base = dir.path() / "data";
  const fs::path pristine = dir.path() / "pristine";
  market::MarketParams params;
  params.stocks = 6;
  params.seed = 3;
  const market::MarketYear year = market::WriteMarketYear(dir.path() / "www", kRunDate, params);
  fs::create_directories(pristine);
  for (size_t d = 0; d < year.days.size(); ++d)
    fs::copy_file(year.archives[d], pristine / (market::QuoteStem(year.days[d]) + ".zip"));
  // A cache in every state a day's files can be in.
  const auto zip = [&](size_t d) { return pristine / (market::QuoteStem(year.days[d]) + ".zip"); };
  const auto csv = [&](size_t d) { return pristine / (market::QuoteStem(year.days[d]) + ".csv"); };
  fs::remove(zip(1));                                  // not there
  fs::resize_file(zip(2), 0);                          // emptied
  testdata::WriteFileBytes(zip(3), kNoDataMarker);     // a recent marker, asked again
  testdata::WriteFileBytes(zip(120), kNoDataMarker);   // an old marker, believed
  fs::resize_file(zip(4), fs::file_size(zip(4)) / 2);  // torn
  fs::copy_file(zip(6), zip(5), fs::copy_options::overwrite_existing);  // another day's
  fs::remove(zip(7));
  fs::create_symlink(zip(8), zip(7));                        // a link
  testdata::WriteFileBytes(csv(9), "changed quote file\n");  // unpacked again
  fs::remove(zip(10));
  fs::create_directory(zip(10));  // a folder

  const std::vector<RunDay> days = PlanRunDays(base, "file:///nowhere/", kRunDate);
  const auto restore = [&] {
    fs::remove_all(PageDir(base));
    fs::create_directories(base);
    fs::copy(pristine, PageDir(base),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  };
  using Taken = std::vector<std::tuple<DayState, std::string>>;
  restore();
  Taken alone;
  for (const RunDay& day : days) {
    const DayResult result = ReuseCachedDay(day.names, day.plan);
    alone.emplace_back(result.state, result.cause);
  }
  const auto aloneFiles = FolderBytes(PageDir(base));
  const auto stateOf = [&](size_t d) {
    for (size_t i = 0; i < days.size(); ++i)
      if (days[i].date == year.days[d]) return std::get<DayState>(alone[i]);
    return DayState::kCancelled;
  };
  const std::map<size_t, DayState> expected = {
      {0, DayState::kData},      {1, DayState::kAskServer}, {2, DayState::kAskServer},
      {3, DayState::kAskServer}, {4, DayState::kAskServer}, {5, DayState::kAskServer},
      {7, DayState::kFailed},    {8, DayState::kData},      {9, DayState::kData},
      {10, DayState::kFailed},   {120, DayState::kNoData},
  };
  for (const auto& [d, state] : expected) EXPECT_EQ(stateOf(d), state) << "market day " << d;

  for (const unsigned cores : {0u, 1u, 2u, 3u, 4u, 16u}) {
    SCOPED_TRACE(cores);
    restore();
    Taken taken;
    {
      CacheReadAhead cache(days, cores);
      for (const RunDay& day : days) {
        const DayResult result = cache.Take(day);
        taken.emplace_back(result.state, result.cause);
      }
    }
    EXPECT_EQ(taken, alone);
    EXPECT_EQ(FolderBytes(PageDir(base)), aloneFiles);
  }
}

}  // namespace
}  // namespace torivane
