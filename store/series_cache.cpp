/*
 * Keeps every stock's series of one store in memory and hands out pointers into that vector. Both
 * Get overloads share the same fields: either one loads all series when nothing is loaded or the
 * folder or stock count differs from the last load. Invalidate empties the cache, so the next Get
 * reloads.
 */
#include "store/series_cache.h"

namespace torivane {

namespace {

// What LoadSeries gives for a stock index without records: zero prices, and the move
// classes of a run of zero prices.
const DaySeries& ZeroSeries() {
  static const DaySeries zero = [] {
    DaySeries series;
    // Starts at kSeriesDays - 2 so that class[249] stays 0, as in a loaded series.
    for (int d = kSeriesDays - 2; d >= 0; --d) series.cls[d] = MoveClass(0, 0);
    return series;
  }();
  return zero;
}

}  // namespace

const DaySeries* SeriesCache::Get(const std::filesystem::path& baseDir, int stockIndex,
                                  int stockCount) {
  if (stockIndex < 0 || stockIndex >= stockCount) return &ZeroSeries();
  if (!loaded_ || baseDir_ != baseDir || stockCount_ != stockCount) {
    // Emptied before loading: if the load throws, loaded_ stays false and the next call tries
    // again.
    Invalidate();
    series_ = LoadAllSeries(baseDir, stockCount);
    baseDir_ = baseDir;
    stockCount_ = stockCount;
    loaded_ = true;
  }
  if (static_cast<std::size_t>(stockIndex) >= series_.size()) return &ZeroSeries();
  return &series_[static_cast<std::size_t>(stockIndex)];
}

const DaySeries* SeriesCache::Get(const std::filesystem::path& baseDir, const StockList& stocks,
                                  const Lines& days, int stockIndex) {
  const int stockCount = static_cast<int>(stocks.size());
  if (stockIndex < 0 || stockIndex >= stockCount) return &ZeroSeries();
  if (!loaded_ || baseDir_ != baseDir || stockCount_ != stockCount) {
    Invalidate();
    series_ = LoadStoreSeries(baseDir, stocks, days).series;
    baseDir_ = baseDir;
    stockCount_ = stockCount;
    loaded_ = true;
  }
  if (static_cast<std::size_t>(stockIndex) >= series_.size()) return &ZeroSeries();
  return &series_[static_cast<std::size_t>(stockIndex)];
}

void SeriesCache::Invalidate() {
  loaded_ = false;
  series_.clear();
  // Also gives the vector's memory back.
  series_.shrink_to_fit();
}

}  // namespace torivane
