#include "store/series.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

// A data folder with page/stock.dat made of the given records and extra trailing bytes.
class StoreDir {
 public:
  StoreDir() { std::filesystem::create_directories(PageDir(base())); }
  const std::filesystem::path& base() const { return dir_.path(); }

  void Write(const std::vector<PriceRecord>& records, std::size_t tailBytes = 0) {
    std::vector<unsigned char> bytes(records.size() * kRecordSize + tailBytes, 0xAB);
    for (std::size_t i = 0; i < records.size(); ++i)
      EncodeRecord(records[i], bytes.data() + i * kRecordSize);
    std::ofstream out(StockDatPath(base()), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  testdata::TempDir dir_;
};

PriceRecord Rec(int stock, int day, int32_t price) {
  return {static_cast<int16_t>(stock), static_cast<int16_t>(day), price};
}

void ExpectEmptySeries(const DaySeries& s) {
  for (int d = 0; d < kSeriesDays; ++d) {
    EXPECT_EQ(s.price[d], 0) << d;
    EXPECT_EQ(s.cls[d], d == kSeriesDays - 1 ? 0 : 4) << d;
  }
}

TEST(MoveClassTest, ThreePercentBoundaries) {
  struct Case {
    int32_t p, q;
    uint8_t cls;
  };
  const Case cases[] = {
      {97, 100, 2},
      {96, 100, 1},
      {103, 100, 3},
      {104, 100, 4},
      {100, 100, 3},
      {99, 100, 2},
      {0, 0, 4},
      {5, 0, 4},
      {-5, 0, 1},
      {0, 100, 1},
      {-97, -100, 1},
      {-96, -100, 4},
      {-101, -100, 1},
      {-100, -100, 1},
      {100, -100, 4},
      {970, 1000, 2},
      {969, 1000, 1},
      {1030, 1000, 3},
      {1031, 1000, 4},
      // Full 32-bit prices: 100 * p must not overflow.
      {2000000000, 2000000000, 3},
      {1940000000, 2000000000, 2},
      {1939999999, 2000000000, 1},
      {INT32_MAX, 2085000000, 3},
      {INT32_MIN, INT32_MIN, 1},
      {INT32_MAX, INT32_MIN, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(MoveClass(c.p, c.q), c.cls) << c.p << " after " << c.q;
}

// The classes are defined as comparisons with the binary factors 0.97 and 1.03 in 64-bit
// mantissa arithmetic; where long double has that, compare the integer forms against it.
TEST(MoveClassTest, MatchesExtendedPrecisionProducts) {
  if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no 80-bit long double";
  const long double f97 = 0.97;
  const long double f103 = 1.03;
  auto reference = [&](int32_t p, int32_t q) -> uint8_t {
    if (static_cast<long double>(q) * f97 > p) return 1;
    if (p < q) return 2;
    if (static_cast<long double>(q) * f103 > p) return 3;
    return 4;
  };
  for (int32_t q = -400; q <= 400; ++q)
    for (int32_t p = -450; p <= 450; ++p)
      ASSERT_EQ(MoveClass(p, q), reference(p, q)) << p << " " << q;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const auto q = static_cast<int32_t>(rng() >> (i % 2 ? 33 : 48)) * (i % 3 ? 1 : -1);
    // Around each boundary: 97 % and 103 % of q.
    const int64_t base = i % 4 < 2 ? int64_t{q} * 97 / 100 : int64_t{q} * 103 / 100;
    const int64_t p = base + static_cast<int64_t>(rng() % 5) - 2;
    if (p < INT32_MIN || p > INT32_MAX) continue;
    ASSERT_EQ(MoveClass(static_cast<int32_t>(p), q), reference(static_cast<int32_t>(p), q))
        << p << " " << q;
  }
}

TEST(LoadSeriesTest, MissingFileOrStockGivesZeroPricesAndClassFour) {
  StoreDir store;
  ExpectEmptySeries(LoadSeries(store.base(), 0));  // no stock.dat at all
  store.Write({Rec(0, 0, 100), Rec(1, 3, 200)});
  ExpectEmptySeries(LoadSeries(store.base(), -1));
  ExpectEmptySeries(LoadSeries(store.base(), 2));
  // An index of 65536 + 1 is not stock 1: the stored index is compared as a signed 16-bit value.
  ExpectEmptySeries(LoadSeries(store.base(), 65537));
}

// A stock.dat that is there but cannot be read is an error naming it, not an empty store; a
// pipe in its place must not wait for a writer.
TEST(LoadSeriesTest, UnreadableStockDatThrows) {
  const std::vector<std::function<void(const std::filesystem::path&)>> makers = {
      [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "x"); },
      [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
  };
  for (const auto& make : makers) {
    StoreDir store;
    std::filesystem::create_directories(StockDatPath(store.base()).parent_path());
    make(StockDatPath(store.base()));
    for (const std::function<void()>& read : std::vector<std::function<void()>>{
             [&] { LoadSeries(store.base(), 0); }, [&] { LoadAllSeries(store.base(), 3); },
             [&] { ReadAllRecords(StockDatPath(store.base())); }}) {
      try {
        read();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind(
                      "ファイルを読み込めません: " + StockDatPath(store.base()).string() + " (", 0),
                  0u)
            << text;
      }
    }
  }
}

// A stock.dat cut short inside a record: the whole records before the cut count.
TEST(LoadSeriesTest, TrailingPieceIsIgnored) {
  StoreDir store;
  store.Write({Rec(0, 0, 100), Rec(0, 1, 90)});
  {
    std::ofstream out(StockDatPath(store.base()), std::ios::binary | std::ios::app);
    out.write("\x00\x00\x02\x00\x50", 5);  // stock 0, day 2, price cut short
  }
  const DaySeries s = LoadSeries(store.base(), 0);
  EXPECT_EQ(s.price[0], 100);
  EXPECT_EQ(s.price[1], 90);
  EXPECT_EQ(s.price[2], 0);  // the cut record is not read
  EXPECT_EQ(LoadAllSeries(store.base(), 1)[0].price, s.price);
}

TEST(LoadSeriesTest, OnlyNewestHundredDaysPriced) {
  StoreDir store;
  std::vector<PriceRecord> records;
  for (int d = 0; d < 100; ++d) records.push_back(Rec(3, d, 1000 + d));
  store.Write(records);
  const DaySeries s = LoadSeries(store.base(), 3);
  for (int d = 0; d < 100; ++d) EXPECT_EQ(s.price[d], 1000 + d);
  for (int d = 100; d < 250; ++d) EXPECT_EQ(s.price[d], 0);
  for (int d = 100; d < 249; ++d) EXPECT_EQ(s.cls[d], 4) << d;
  EXPECT_EQ(s.cls[99], 4);  // first priced day after unpriced ones
  EXPECT_EQ(s.cls[98], 2);  // 1098 after 1099
  EXPECT_EQ(s.cls[249], 0);
}

TEST(LoadSeriesTest, GapsTakeTheOlderPrice) {
  StoreDir store;
  store.Write({Rec(0, 4, 110), Rec(0, 6, 100), Rec(0, 7, 0), Rec(0, 8, 120), Rec(0, 249, 50)});
  const DaySeries s = LoadSeries(store.base(), 0);
  EXPECT_EQ(s.price[5], 100);
  EXPECT_EQ(s.cls[5], 3);      // unchanged
  EXPECT_EQ(s.cls[4], 4);      // 110 against the filled 100: a rise of 10 %
  EXPECT_EQ(s.price[7], 120);  // a stored 0 counts as missing
  EXPECT_EQ(s.price[3], 110);
  EXPECT_EQ(s.price[0], 110);
  EXPECT_EQ(s.price[248], 50);
  EXPECT_EQ(s.cls[248], 3);
  EXPECT_EQ(s.cls[8], 4);  // 120 after 50
}

// Prices keep all 32 bits: 40000 and 65536 are real prices, not wrapped 16-bit values.
TEST(LoadSeriesTest, KeepsFullPrices) {
  StoreDir store;
  store.Write(
      {Rec(1, 0, 40000), Rec(1, 1, 65536), Rec(1, 2, 65535), Rec(1, 3, 100000), Rec(1, 4, 100000)});
  const DaySeries s = LoadSeries(store.base(), 1);
  EXPECT_EQ(s.price[0], 40000);
  EXPECT_EQ(s.price[1], 65536);
  EXPECT_EQ(s.price[2], 65535);
  EXPECT_EQ(s.price[3], 100000);
  EXPECT_EQ(s.cls[0], 1);  // 40000 after 65536
  EXPECT_EQ(s.cls[1], 3);  // 65536 after 65535
  EXPECT_EQ(s.cls[2], 1);  // 65535 after 100000
  EXPECT_EQ(s.cls[3], 3);
}

// Large and negative prices around the 32-bit product bounds; the classes must equal MoveClass.
TEST(LoadSeriesTest, ClassesOfLargeAndNegativePrices) {
  const std::vector<int32_t> narrow = {20000000, 19400000,  19399999,  20000000,
                                       19999999, -20000000, -19400000, -20000000,
                                       1,        -1,        0,         20000000};
  std::vector<int32_t> wide = narrow;
  wide.insert(wide.end(), {20000001, INT32_MAX, INT32_MIN, 2085000000, 2147483600, -2147483000});
  StoreDir store;
  std::vector<PriceRecord> records;
  for (std::size_t d = 0; d < wide.size(); ++d) {
    if (d < narrow.size()) records.push_back(Rec(0, static_cast<int>(d), narrow[d]));
    records.push_back(Rec(1, static_cast<int>(d), wide[d]));
  }
  store.Write(records);
  for (int stock : {0, 1}) {
    const DaySeries s = LoadSeries(store.base(), stock);
    for (int d = 0; d + 1 < kSeriesDays; ++d)
      ASSERT_EQ(s.cls[d], MoveClass(s.price[d], s.price[d + 1])) << stock << " " << d;
  }
}

TEST(LoadSeriesTest, LaterRecordWinsAndOutsideDaysAreSkipped) {
  StoreDir store;
  store.Write({Rec(0, 1, 100), Rec(0, 1, 150), Rec(0, 2, 90), Rec(0, 2, 0), Rec(0, 250, 7),
               Rec(0, -1, 8), Rec(0, 32767, 9), Rec(0, 300, 10), Rec(0, 3, 80)});
  const DaySeries s = LoadSeries(store.base(), 0);
  EXPECT_EQ(s.price[1], 150);
  EXPECT_EQ(s.price[2], 80);  // the later 0 makes day 2 missing
  EXPECT_EQ(s.price[249], 0);
  EXPECT_EQ(s.price[248], 0);
}

TEST(LoadSeriesTest, BlockBoundaryAndTrailingPiece) {
  // Exactly 80000 bytes: one full block, then an empty read.
  StoreDir store;
  std::vector<PriceRecord> records;
  for (int i = 0; i < 10000; ++i) records.push_back(Rec(i % 40, i / 40, 500 + i));
  store.Write(records);
  DaySeries s = LoadSeries(store.base(), 39);
  EXPECT_EQ(s.price[249], 500 + 9999);
  EXPECT_EQ(s.price[0], 500 + 39);

  // A record right after the first block still counts; a 7-byte tail does not.
  records.push_back(Rec(39, 0, 777));
  store.Write(records, 7);
  s = LoadSeries(store.base(), 39);
  EXPECT_EQ(s.price[0], 777);
  records.pop_back();
  store.Write(records, 7);
  s = LoadSeries(store.base(), 39);
  EXPECT_EQ(s.price[0], 500 + 39);
}

TEST(LoadSeriesTest, ArrayFormWritesEveryElement) {
  StoreDir store;
  store.Write({Rec(0, 10, 100)});
  int32_t price[kSeriesDays];
  uint8_t cls[kSeriesDays];
  std::fill(std::begin(price), std::end(price), -7);
  std::fill(std::begin(cls), std::end(cls), 9);
  LoadSeries(store.base(), 0, price, cls);
  const DaySeries s = LoadSeries(store.base(), 0);
  for (int d = 0; d < kSeriesDays; ++d) {
    EXPECT_EQ(price[d], s.price[d]);
    EXPECT_EQ(cls[d], s.cls[d]);
  }
  EXPECT_EQ(price[0], 100);
  EXPECT_EQ(price[11], 0);
}

// The classes a read with a longer history gives the series (each stock's long classes where
// they agree, its own series' classes where its gaps are filled otherwise) equal those of
// LoadSeries. Writes a stock list and 300 trading days beside stock.dat for the read.
void ExpectLongReadClassesSameAsLoadSeries(const std::filesystem::path& base, int stockCount) {
  Lines codes, dates;
  for (int i = 0; i < stockCount; ++i) codes.push_back(std::to_string(1300 + i) + ";;S");
  std::chrono::sys_days day = std::chrono::year{2026} / 12 / 15;
  for (int d = 0; d < 300; ++d, day -= std::chrono::days{1}) {
    const std::chrono::year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    dates.push_back(text);
  }
  SaveLines(TcodePath(base), codes);
  SaveLines(LdatePath(base), dates);
  const StoreLists lists = LoadStoreLists(base);
  const StoreSeries read = LoadStoreSeries(base, lists.stocks, lists.days, 290);
  ASSERT_EQ(read.classes.size(), static_cast<std::size_t>(stockCount));
  for (int i = 0; i < stockCount; ++i) {
    const DaySeries one = LoadSeries(base, i);
    ASSERT_TRUE(std::equal(one.cls.begin(), one.cls.end(), read.classes[i])) << "stock " << i;
  }
}

void ExpectSameAsLoadSeries(const std::filesystem::path& base, int stockCount) {
  const std::vector<DaySeries> all = LoadAllSeries(base, stockCount);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(std::max(stockCount, 0)));
  for (int i = 0; i < stockCount; ++i) {
    const DaySeries one = LoadSeries(base, i);
    ASSERT_EQ(all[i].price, one.price) << "stock " << i;
    ASSERT_EQ(all[i].cls, one.cls) << "stock " << i;
    for (int d = 0; d + 1 < kSeriesDays; ++d)
      ASSERT_EQ(one.cls[d], MoveClass(one.price[d], one.price[d + 1]))
          << "stock " << i << " day " << d;
  }
}

// Random stores with gaps, duplicate records, days outside the series, stock indexes outside
// the list (negative too), zero, negative and large prices, and an odd file size.
TEST(LoadAllSeriesTest, IdenticalToLoadSeriesStockByStock) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 6; ++round) {
    StoreDir store;
    const int stocks = 30 + round * 7;
    std::vector<PriceRecord> records;
    for (int d = 0; d < 300; ++d) {
      for (int i = 0; i < stocks; ++i) {
        if (rng() % 10 == 0) continue;  // gap
        int32_t price = 50 + static_cast<int32_t>(rng() % 3000);
        switch (rng() % 40) {
          case 0:
            price = 0;
            break;
          case 1:
            price = 40000 + static_cast<int32_t>(rng() % 100000);
            break;
          case 2:
            price = 65536;
            break;
          case 3:
            price = -static_cast<int32_t>(rng() % 500);
            break;
          case 4:
            price = i % 5 == 0 ? 19999000 + static_cast<int32_t>(rng() % 2000) : price;
            break;
          case 5:
            price = i % 7 == 0 ? static_cast<int32_t>(rng()) : price;
            break;  // any 32-bit value
          default:
            break;
        }
        records.push_back(Rec(i, d, price));
        if (rng() % 50 == 0) records.push_back(Rec(i, d, price + 1));  // duplicate
      }
      if (rng() % 3 == 0) records.push_back(Rec(stocks + static_cast<int>(rng() % 5), d, 123));
      if (rng() % 3 == 0) records.push_back(Rec(-1 - static_cast<int>(rng() % 3), d, 321));
      if (rng() % 5 == 0)
        records.push_back(
            Rec(static_cast<int>(rng() % stocks), -1 - static_cast<int>(rng() % 9), 99));
    }
    std::shuffle(records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2), records.end(),
                 rng);
    store.Write(records, round % 8);
    ExpectSameAsLoadSeries(store.base(), stocks + 2);
    ExpectLongReadClassesSameAsLoadSeries(store.base(), stocks + 2);
  }
}

TEST(LoadAllSeriesTest, EdgeCountsAndMissingFile) {
  StoreDir store;
  ExpectSameAsLoadSeries(store.base(), 3);  // no stock.dat
  store.Write({Rec(0, 0, 5), Rec(32767, 0, 6), Rec(-32768, 1, 7)});
  EXPECT_TRUE(LoadAllSeries(store.base(), 0).empty());
  EXPECT_TRUE(LoadAllSeries(store.base(), -4).empty());
  // Indexes 32768 and above match no record, in both loaders.
  const std::vector<DaySeries> all = LoadAllSeries(store.base(), 32770);
  for (int i : {0, 1, 32767, 32768, 32769}) {
    const DaySeries one = LoadSeries(store.base(), i);
    EXPECT_EQ(all[i].price, one.price) << i;
    EXPECT_EQ(all[i].cls, one.cls) << i;
  }
  EXPECT_EQ(all[32767].price[0], 6);
  EXPECT_EQ(all[32768].price[1], 0);
}

}  // namespace
}  // namespace torivane
