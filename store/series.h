// A stock's 250-day price series and its daily move classes, loaded from stock.dat.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/big_table.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_files.h"

namespace torivane {

// Class of the move from price q (older day) to price p (the day):
// 1 fall > 3 %, 2 other fall, 3 no change or rise <= 3 %, 4 rise > 3 % or no previous price.
uint8_t MoveClass(int32_t p, int32_t q);

// Prices by day index (0 = newest), gaps filled from the next older day, full 32-bit prices;
// classes by day index, class[249] always 0.
struct DaySeries {
  std::array<int32_t, kSeriesDays> price{};
  std::array<uint8_t, kSeriesDays> cls{};
};

// One stock's series. A missing stock.dat, or an index without records, gives zero prices.
// A stock.dat that is there but cannot be read (not a regular file, no permission, an I/O
// error) throws std::runtime_error naming it; a trailing piece under 8 bytes is ignored.
void LoadSeries(const std::filesystem::path& baseDir, int stockIndex, int32_t price[kSeriesDays],
                uint8_t cls[kSeriesDays]);
DaySeries LoadSeries(const std::filesystem::path& baseDir, int stockIndex);

// Every stock's series from one pass over stock.dat: element i equals LoadSeries(baseDir, i)
// for i in [0, stockCount); fails as LoadSeries does.
std::vector<DaySeries> LoadAllSeries(const std::filesystem::path& baseDir, int stockCount);

// Every stock's series of one store, with a pointer to each one's classes (the scorers'
// input) and the store's generation. The prediction, chance and scan runs and the chart read
// the store through it.
struct StoreSeries {
  std::vector<DaySeries> series;        // by stock index; empty when read with raw prices
  std::vector<const uint8_t*> classes;  // each stock's 250 classes (series[i].cls.data())
  uint64_t generation = 0;              // 0 for a store without a stamp
  // Raw prices of the newest `rawDays` days of every stock from the same read, as
  // LoadAllRawPrices lays them out (stock * rawDays + d); empty unless a longer history
  // was asked for. The classes then lie in `classBlock` (kSeriesDays per stock), and the
  // filled prices of the series are not kept.
  BigTable<int32_t> raw;
  int rawDays = 0;
  BigTable<uint8_t> classBlock;
  // With raw prices: the classes of all `rawDays` days of every stock from the same read
  // (LongClassesFromRawPrices, stock * rawDays + d), which the series' classes are taken from.
  BigTable<uint8_t> longClasses;
  // The lists (and stamp) of the store read, equal to the caller's.
  StoreLists lists;
};

// Every stock's series of the store whose lists are `stocks` and `days` (as LoadStoreLists
// gave them), from one pass over stock.dat read as one store (ReadOneStore, which first rolls
// back a store replacement that a killed data update left half done): the caller's lists are
// never paired with another store's prices. Throws StoreChangedError when the store in the
// folder no longer has these lists (another program replaced it since they were read), and
// std::runtime_error naming stock.dat when its size or CRC differs from the store's stamp
// (a damaged store), or when a file cannot be read. The checks cost one pass of zlib's
// crc32 over the bytes read anyway, on a second thread beside the decoding where there is
// one, and a second read of the lists, which decodes the stock list again only when its
// bytes changed (store_predict_bench: BM_LoadStoreSeries beside BM_LoadAllSeries). The
// classes are computed on all cores. With `rawDays` above kSeriesDays the same pass reads
// the raw prices of that many newest days instead (StoreSeries::raw) and gives the classes
// of the series from them, so that a run needing a longer history than the series reads it
// from the same checked store.
StoreSeries LoadStoreSeries(const std::filesystem::path& baseDir, const StockList& stocks,
                            const Lines& days, int rawDays = 0);

// The trading days a store keeps at most (a year of calendar days): the longest history a
// reader of stock.dat can ask for.
inline constexpr int kStoreDaysMax = 365;

// Prices of the newest `days` days of every stock as stock.dat holds them, without gap
// filling: element stock * days + d is the last record's price of that stock on day d (0
// when there is none). One pass over stock.dat; fails as LoadSeries does.
std::vector<int32_t> LoadAllRawPrices(const std::filesystem::path& baseDir, int stockCount,
                                      int days);

// The series LoadSeries gives from raw prices of days 0..available-1 (days beyond are
// missing): raw + k with available = days - k is the series of the store without its k
// newest days.
void SeriesFromRawPrices(const int32_t* raw, int available, int32_t price[kSeriesDays],
                         uint8_t cls[kSeriesDays]);

// Gap-filled prices and move classes over all `days` raw days, as LoadSeries fills and
// classifies its 250 (class[days - 1] is 0). Day d's class equals that of the 250-day
// series of the store without its k newest days (at day d - k) unless the stock has no price
// from day d up to day k + 249 and one beyond.
void LongClassesFromRawPrices(const int32_t* raw, int days, int32_t* price, uint8_t* cls);

}  // namespace torivane
