// Every stock's price series in memory, so that drawing the chart does not re-read stock.dat.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "store/series.h"

namespace torivane {

// Loads all series of the store with one pass over stock.dat on first use and keeps them
// until Invalidate(). Used from the window's thread only.
class SeriesCache {
 public:
  // The series of `stockIndex`, equal to LoadSeries(baseDir, stockIndex). An index of -1 or
  // outside [0, stockCount) gives an all-zero series. A change of `baseDir` or `stockCount`
  // reloads. The pointer stays valid until the next Get() with other arguments or Invalidate().
  const DaySeries* Get(const std::filesystem::path& baseDir, int stockIndex, int stockCount);
  // The same for the store whose lists are `stocks` and `days`, loaded as LoadStoreSeries
  // loads them: checked against the store's stamp, and StoreChangedError when another
  // program replaced the store since the lists were read.
  const DaySeries* Get(const std::filesystem::path& baseDir, const StockList& stocks,
                       const Lines& days, int stockIndex);

  // Drops the loaded series (after the store has changed); the next Get() reloads.
  void Invalidate();

 private:
  bool loaded_ = false;
  std::filesystem::path baseDir_;
  int stockCount_ = 0;
  std::vector<DaySeries> series_;
};

}  // namespace torivane
