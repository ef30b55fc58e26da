#include "store/store_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/textfile.h"
#include "store/series.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "tests/support/expect_error.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace torivane {
namespace {

namespace fs = std::filesystem;

// A small store of `stocks` stocks over three days whose prices start at `base`, written as
// the data update writes one: the new files beside the old ones, committed together with a
// stamp of the next generation.
void CommitStore(const fs::path& baseDir, int stocks, int32_t base) {
  fs::create_directories(PageDir(baseDir));
  Lines codes;
  for (int i = 0; i < stocks; ++i)
    codes.push_back(std::to_string(1000 + i) + ";;s" + std::to_string(i));
  RecordWriter writer(NewPathOf(StockDatPath(baseDir)));
  for (int16_t day = 0; day < 3; ++day) {
    std::vector<PriceRecord> block;
    for (int16_t i = 0; i < stocks; ++i) block.push_back({i, day, base + i * 10 + day});
    writer.WriteDayBlock(block);
  }
  writer.Close();
  SaveLines(NewPathOf(TcodePath(baseDir)), codes);
  SaveLines(NewPathOf(LdatePath(baseDir)), {"2026/12/16", "2026/12/15", "2026/12/14"});
  SaveStoreStamp(NewPathOf(StampPath(baseDir)),
                 NextStoreStamp(baseDir, writer.bytes(), writer.crc()));
  CommitNewFiles(CommitRecordPath(baseDir), {StockDatPath(baseDir), TcodePath(baseDir),
                                             LdatePath(baseDir), StampPath(baseDir)});
}

TEST(StoreStamp, EachStoreCommitCountsOnAndDescribesItsStockDat) {
  testdata::TempDir dir;
  EXPECT_EQ(ReadStoreStamp(dir.path()), std::nullopt);
  CommitStore(dir.path(), 3, 100);
  const std::optional<StoreStamp> first = ReadStoreStamp(dir.path());
  ASSERT_TRUE(first);
  const std::string bytes = testdata::ReadFileBytes(StockDatPath(dir.path()));
  EXPECT_EQ(first->stockBytes, bytes.size());
  EXPECT_EQ(first->stockCrc, StockCrc(0, bytes.data(), bytes.size()));
  CommitStore(dir.path(), 3, 100);
  EXPECT_EQ(ReadStoreStamp(dir.path())->generation, first->generation + 1);
}

TEST(StoreStamp, DamagedStampIsAnErrorNamingIt) {
  testdata::TempDir dir;
  fs::create_directories(PageDir(dir.path()));
  for (const char* bytes : {"", "1\r\n2\r\n", "1\r\n2\r\n0000000g\r\n", "x\r\n2\r\n00000000\r\n",
                            "1\r\n2\r\n00000000\r\nmore\r\n", "1\r\n2\r\n00000000"}) {
    testdata::WriteFileBytes(StampPath(dir.path()), bytes);
    testdata::ExpectErrorNaming([&] { ReadStoreStamp(dir.path()); }, StampPath(dir.path()));
    // The next update is the way out: a stamp it cannot read does not stop it.
    EXPECT_NE(NextStoreStamp(dir.path(), 0, 0).generation, 0u);
  }
}

// stock.dat cut short or changed in place is said, with its name, where it is read; a store
// from before stamps is read as it is.
TEST(StoreStamp, StockDatUnlikeItsStampIsAnError) {
  testdata::TempDir dir;
  CommitStore(dir.path(), 3, 100);
  const StoreLists lists = LoadStoreLists(dir.path());
  ASSERT_TRUE(lists.stamp);
  EXPECT_EQ(LoadStoreSeries(dir.path(), lists.stocks, lists.days).series.size(), 3u);

  const std::string whole = testdata::ReadFileBytes(StockDatPath(dir.path()));
  std::string changed = whole;
  changed[4] ^= 1;  // one price, same size
  struct Case {
    std::string bytes;
    const char* says;
  };
  for (const Case& c :
       {Case{whole.substr(0, whole.size() / 2), "バイト"}, Case{whole + "x", "バイト"},
        Case{"", "バイト"}, Case{changed, "チェックサム"}}) {
    testdata::WriteFileBytes(StockDatPath(dir.path()), c.bytes);
    for (const bool series : {false, true}) {
      if (!series && c.bytes.size() == whole.size()) continue;  // only a read of it can tell
      try {
        if (series) {
          LoadStoreSeries(dir.path(), lists.stocks, lists.days);
        } else {
          LoadStoreLists(dir.path());
        }
        ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(StockDatPath(dir.path()).string()), std::string::npos) << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
        EXPECT_NE(what.find("データ更新"), std::string::npos) << what;
      }
    }
  }

  fs::remove(StampPath(dir.path()));
  testdata::WriteFileBytes(StockDatPath(dir.path()), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(LoadStoreLists(dir.path()).stamp, std::nullopt);
  EXPECT_EQ(LoadStoreSeries(dir.path(), lists.stocks, lists.days).series.size(), 3u);
}

// A stock.dat of many read blocks is summed as it is read: a change in any block, the last
// one included, is found; unchanged, the prices read with the sum are those a plain read gives.
TEST(StoreStamp, StockDatOfManyBlocksIsCheckedWhole) {
  testdata::TempDir dir;
  CommitStore(dir.path(), 20000, 100);  // 480000 bytes: six blocks of reading
  const StoreLists lists = LoadStoreLists(dir.path());
  const int count = static_cast<int>(lists.stocks.size());
  constexpr int kLonger = kSeriesDays + 10;
  const StoreSeries longer = LoadStoreSeries(dir.path(), lists.stocks, lists.days, kLonger);
  const std::vector<int32_t> raw = LoadAllRawPrices(dir.path(), count, kLonger);
  EXPECT_TRUE(std::equal(longer.raw.begin(), longer.raw.end(), raw.begin(), raw.end()));
  const std::vector<DaySeries> plain = LoadAllSeries(dir.path(), count);
  const std::vector<DaySeries> summed =
      LoadStoreSeries(dir.path(), lists.stocks, lists.days).series;
  ASSERT_EQ(summed.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_EQ(summed[i].price, plain[i].price) << i;
    ASSERT_EQ(summed[i].cls, plain[i].cls) << i;
  }

  const std::string whole = testdata::ReadFileBytes(StockDatPath(dir.path()));
  for (const std::size_t at : {std::size_t{4}, std::size_t{250004}, whole.size() - 4}) {
    std::string changed = whole;
    changed[at] ^= 1;
    testdata::WriteFileBytes(StockDatPath(dir.path()), changed);
    for (const int rawDays : {0, kLonger}) {
      try {
        LoadStoreSeries(dir.path(), lists.stocks, lists.days, rawDays);
        ADD_FAILURE() << "no error for a change at " << at;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("チェックサム"), std::string::npos) << e.what();
      }
    }
  }
}

// Another program's update replaces the store after the lists were read and before stock.dat
// is: the reader reads again and gets the new store whole, never new prices beside old lists.
TEST(ReadOneStore, StoreReplacedBetweenReadsIsReadAgain) {
  testdata::TempDir dir;
  CommitStore(dir.path(), 3, 100);
  int reads = 0;
  StoreLists lists;
  std::vector<DaySeries> series;
  const std::optional<StoreStamp> stamp = ReadOneStore(dir.path(), [&] {
    lists = ReadStoreListFiles(dir.path());
    if (++reads == 1) CommitStore(dir.path(), 4, 500);
    series = LoadAllSeries(dir.path(), static_cast<int>(lists.stocks.size()));
  });
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(stamp, ReadStoreStamp(dir.path()));
  ASSERT_EQ(lists.stocks.size(), 4u);
  ASSERT_EQ(series.size(), 4u);
  EXPECT_EQ(series[3].price[0], 530);
}

// A reader that holds the lists of a store replaced since is told so; one that holds the
// lists of the store there reads its prices.
TEST(ReadOneStore, SeriesForListsOfAReplacedStoreAreRefused) {
  testdata::TempDir dir;
  CommitStore(dir.path(), 3, 100);
  const StoreLists old = LoadStoreLists(dir.path());
  CommitStore(dir.path(), 4, 500);
  EXPECT_THROW(LoadStoreSeries(dir.path(), old.stocks, old.days), StoreChangedError);
  const StoreLists now = LoadStoreLists(dir.path());
  EXPECT_EQ(LoadStoreSeries(dir.path(), now.stocks, now.days).series[3].price[0], 530);
}

// While a replacement is under way (its commit record there, the update holding the folder)
// a reader waits for it instead of reading half of it.
TEST(ReadOneStore, WaitsForAReplacementUnderWay) {
  testdata::TempDir dir;
  CommitStore(dir.path(), 3, 100);
  const FolderLock update(UpdateLockPath(dir.path()), "busy");
  testdata::WriteFileBytes(CommitRecordPath(dir.path()), "");
  std::atomic<bool> removed{false};
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    removed = true;
    fs::remove(CommitRecordPath(dir.path()));
  });
  int reads = 0;
  ReadOneStore(dir.path(), [&] {
    EXPECT_TRUE(removed.load());
    ++reads;
  });
  finisher.join();
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace torivane
