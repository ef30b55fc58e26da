#include "store/series_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/store_files.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

// Writes stock.dat with one block per day for `stocks` stocks; stock i's price on day d is
// base + i * 10 + d, with a gap on day 3 for stock 1 and no records at all for stock 2.
void WriteStore(const std::filesystem::path& baseDir, int stocks, int32_t base) {
  std::filesystem::create_directories(PageDir(baseDir));
  RecordWriter writer(StockDatPath(baseDir));
  for (int day = 0; day < 260; ++day) {
    std::vector<PriceRecord> block;
    for (int i = 0; i < stocks; ++i) {
      if (i == 2 || (i == 1 && day == 3)) continue;
      block.push_back({static_cast<int16_t>(i), static_cast<int16_t>(day), base + i * 10 + day});
    }
    writer.WriteDayBlock(block);
  }
  writer.Close();
}

void ExpectSameSeries(const DaySeries& actual, const DaySeries& expected, int index) {
  EXPECT_EQ(actual.price, expected.price) << "stock " << index;
  EXPECT_EQ(actual.cls, expected.cls) << "stock " << index;
}

TEST(SeriesCache, EqualsLoadSeriesForEveryIndex) {
  testdata::TempDir dir;
  WriteStore(dir.path(), 4, 40000);
  SeriesCache cache;
  for (int i = -1; i <= 5; ++i) {
    const DaySeries* series = cache.Get(dir.path(), i, 4);
    ASSERT_NE(series, nullptr);
    ExpectSameSeries(*series, LoadSeries(dir.path(), i), i);
  }
}

TEST(SeriesCache, MissingStoreGivesZeroSeries) {
  testdata::TempDir dir;
  SeriesCache cache;
  ExpectSameSeries(*cache.Get(dir.path(), 0, 3), LoadSeries(dir.path(), 0), 0);
}

TEST(SeriesCache, KeepsSeriesUntilInvalidated) {
  testdata::TempDir dir;
  WriteStore(dir.path(), 3, 1000);
  SeriesCache cache;
  EXPECT_EQ(cache.Get(dir.path(), 0, 3)->price[0], 1000);

  // A store rebuilt behind the cache's back is not seen until Invalidate().
  WriteStore(dir.path(), 3, 5000);
  EXPECT_EQ(cache.Get(dir.path(), 0, 3)->price[0], 1000);
  cache.Invalidate();
  ExpectSameSeries(*cache.Get(dir.path(), 0, 3), LoadSeries(dir.path(), 0), 0);
  EXPECT_EQ(cache.Get(dir.path(), 0, 3)->price[0], 5000);
}

TEST(SeriesCache, OtherStockCountOrFolderReloads) {
  testdata::TempDir first;
  testdata::TempDir second;
  WriteStore(first.path(), 4, 1000);
  WriteStore(second.path(), 4, 7000);
  SeriesCache cache;
  // Stock 3 lies outside a list of 3 stocks, inside one of 4.
  EXPECT_EQ(cache.Get(first.path(), 3, 3)->price[0], 0);
  EXPECT_EQ(cache.Get(first.path(), 3, 4)->price[0], 1030);
  EXPECT_EQ(cache.Get(second.path(), 3, 4)->price[0], 7030);
}

}  // namespace
}  // namespace torivane
