#include "store/series.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/run_control.h"
#include "store/store_stamp.h"

namespace torivane {

namespace {

// stock.dat is read in blocks of this size (10000 records): one pass, fixed memory.
constexpr std::size_t kReadBlock = 80000;

// What a whole read of stock.dat saw: its bytes and their CRC, for the stamp's check.
struct StockSum {
  uint64_t bytes = 0;
  uint32_t crc = 0;
};

// Decodes the whole records of one block read from stock.dat, calling visit(stock, day,
// price) for each whose day index is below `dayLimit`. `visit` is taken as a copy (visitors
// keep their results through what they captured), so that the loop holds what it captured
// in registers rather than reading it again after every store.
template <typename Visit>
void DecodeBlock(const unsigned char* p, std::size_t n, int dayLimit, Visit visit) {
  const std::size_t whole = n - n % kRecordSize;
  for (std::size_t off = 0; off < whole; off += kRecordSize) {
    const PriceRecord r = DecodeRecord(p + off);
    if (r.day < 0 || r.day >= dayLimit) continue;
    visit(r.stock, r.day, r.price);
  }
}

// Reads `file` to its end in blocks of kReadBlock, handing each block to `decode` on the
// calling thread while another thread sums them into `sum` (which starts empty). Each block's
// CRC is taken by whichever thread is free first (the calling thread takes the block it has
// just decoded when the other has not started it yet) and the blocks' CRCs are combined in
// order at the end, so the CRC costs no time of its own on two cores. The blocks pass
// through a ring of buffers, a buffer taken again only once the CRC of its block is done.
// False (nothing read) when no thread can be started.
bool ReadWithSumBeside(FileReader& file,
                       const std::function<void(const unsigned char*, std::size_t)>& decode,
                       StockSum& sum) {
  constexpr int kSlots = 4;
  enum : uint8_t { kWaiting, kTaken, kSummed };
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[kSlots * kReadBlock]);
  const auto bufferOf = [&](std::size_t b) { return buffers.get() + (b % kSlots) * kReadBlock; };
  std::mutex mutex;
  std::condition_variable changed;
  // By block, under the mutex: its length, CRC and state. Block b lies in slot b % kSlots.
  std::vector<std::size_t> length;
  std::vector<uint32_t> crc;
  std::vector<uint8_t> state;
  bool ended = false;  // no block follows the ones read
  // Takes block b for summing when nobody has; the caller holds the mutex.
  const auto take = [&](std::size_t b) {
    if (state[b] != kWaiting) return false;
    state[b] = kTaken;
    return true;
  };
  const auto sumBlock = [&](std::size_t b, std::size_t n) {
    const uint32_t value = StockCrc(0, bufferOf(b), n);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      crc[b] = value;
      state[b] = kSummed;
    }
    changed.notify_all();
  };
  std::thread summer;
  try {
    summer = std::thread([&] {
      std::size_t next = 0;  // the first block this thread has not looked at
      for (;;) {
        std::size_t b = 0;
        std::size_t n = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] {
            while (next < state.size() && state[next] != kWaiting) ++next;
            return next < state.size() || ended;
          });
          if (next == state.size()) return;
          b = next;
          n = length[b];
          take(b);
        }
        sumBlock(b, n);
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  // Ends the summing thread however the reading ends, a failed read included.
  struct Finish {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& ended;
    std::thread& summer;
    ~Finish() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;
      }
      changed.notify_all();
      summer.join();
    }
  };
  {
    const Finish finish{mutex, changed, ended, summer};
    for (std::size_t b = 0;; ++b) {
      if (b >= kSlots) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return state[b - kSlots] == kSummed; });
      }
      unsigned char* buffer = bufferOf(b);
      // Read fills the block unless the file ends, so a short block is the last one.
      const std::size_t n = file.Read(buffer, kReadBlock);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        length.push_back(n);
        crc.push_back(0);
        state.push_back(kWaiting);
      }
      changed.notify_all();
      decode(buffer, n);
      bool mine = false;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        mine = take(b);
      }
      if (mine) sumBlock(b, n);
      if (n < kReadBlock) break;
    }
  }
  StockSum whole;
  for (std::size_t b = 0; b < crc.size(); ++b) {
    whole.crc = b == 0 ? crc[b] : CombineStockCrc(whole.crc, crc[b], length[b]);
    whole.bytes += length[b];
  }
  sum = whole;
  return true;
}

// Calls visit(stock, day, price) for every whole record of stock.dat whose day index is
// below `dayLimit` (the series' kSeriesDays unless a longer history is read), in file order,
// and adds the bytes read to `sum` when given. A missing file gives no records; one that is
// there but cannot be read throws std::runtime_error naming it.
template <typename Visit>
void ScanStockDat(const std::filesystem::path& baseDir, Visit&& visit, StockSum* sum = nullptr,
                  int dayLimit = kSeriesDays) {
  std::optional<FileReader> file = FileReader::OpenIfExists(StockDatPath(baseDir));
  if (!file) return;
  if (sum && sum->bytes == 0 && sum->crc == 0 && std::thread::hardware_concurrency() > 1 &&
      ReadWithSumBeside(
          *file, [&](const unsigned char* p, std::size_t n) { DecodeBlock(p, n, dayLimit, visit); },
          *sum)) {
    return;
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadBlock]);
  for (;;) {
    // Read fills the block unless the file ends, so a short block is the last one; its
    // trailing piece under 8 bytes is ignored.
    const std::size_t n = file->Read(buffer.get(), kReadBlock);
    if (sum) {
      sum->bytes += n;
      sum->crc = StockCrc(sum->crc, buffer.get(), n);
    }
    DecodeBlock(buffer.get(), n, dayLimit, visit);
    if (n < kReadBlock) break;
  }
}

// The move class by integer forms of q * 0.97 > p (class 1), p < q (class 2) and
// q * 1.03 > p (class 3), tested in that order, with the binary factors a hair off the
// decimal ones: 0.97 lies just below, so for q < 0 an exact 3 % fall still counts as class 1;
// 1.03 lies just above, so an exact 3 % rise is class 3. 64-bit products cannot overflow.
// Computed without branches: neighbouring days' classes vary at random, so a branching
// version mispredicts on most days.
inline uint8_t ClassOf(int32_t p, int32_t q) {
  const int64_t p100 = int64_t{100} * p;
  const int64_t q97 = int64_t{97} * q;
  const bool c1 = (p100 < q97) | ((q < 0) & (p100 == q97));
  const bool c2 = p < q;
  const bool c3 = (q > 0) & (p100 <= int64_t{103} * q);
  // The first condition that holds, by table: the compiler turns chained selects back into
  // branches.
  static constexpr uint8_t kFirst[8] = {4, 1, 2, 1, 3, 1, 2, 1};
  return kFirst[static_cast<unsigned>(c1) | (static_cast<unsigned>(c2) << 1) |
                (static_cast<unsigned>(c3) << 2)];
}

// Prices within this bound keep 103 * q and 100 * p inside 32 bits.
constexpr int32_t kNarrowPrice = 20000000;

// Classes of the moves price[d + 1] -> price[d] for d < n - 1, and cls[n - 1] = 0. The
// classes are independent of each other, so this runs over plain arrays; for the prices that
// occur in practice (`low` to `high`, the least and greatest of the n prices) it uses 32-bit
// arithmetic, which the compiler turns into vector code.
[[gnu::always_inline]] inline void ClassifyMoves(const int32_t* price, int n, int32_t low,
                                                 int32_t high, uint8_t* cls) {
  cls[n - 1] = 0;
  if (low >= -kNarrowPrice && high <= kNarrowPrice) {
    for (int d = 0; d < n - 1; ++d) {
      const int32_t p = price[d];
      const int32_t q = price[d + 1];
      const int32_t p100 = 100 * p;
      const int32_t q97 = 97 * q;
      const int32_t c1 = (p100 < q97) | ((q < 0) & (p100 == q97));
      const int32_t c2 = p < q;
      const int32_t c3 = (q > 0) & (p100 <= 103 * q);
      int32_t r = 4 - c3;
      r = c2 ? 2 : r;
      r = c1 ? 1 : r;
      cls[d] = static_cast<uint8_t>(r);
    }
  } else {
    for (int d = 0; d < n - 1; ++d) cls[d] = ClassOf(price[d], price[d + 1]);
  }
}

// FillAndClassify for prices with gaps: each gap takes the next older day's price.
[[gnu::always_inline]] inline void FillGapsAndClassify(int32_t* price, int n, uint8_t* cls) {
  int32_t older = price[n - 1];
  int32_t low = older;
  int32_t high = older;
  for (int d = n - 2; d >= 0; --d) {
    const int32_t p = price[d] != 0 ? price[d] : older;
    price[d] = p;
    older = p;
    low = std::min(low, p);
    high = std::max(high, p);
  }
  ClassifyMoves(price, n, low, high, cls);
}

// Fills gaps (price 0) of n prices from the next older day, oldest first, then classifies
// every move.
[[gnu::always_inline]] inline void FillAndClassifyBody(int32_t* price, int n, uint8_t* cls) {
  // Days older than a stock's oldest price stay 0 (nothing older fills them). Most stocks
  // have a price on every day from there on: then nothing is filled, and the least and
  // greatest price come from a loop without a chain from day to day, which the compiler
  // vectorises.
  int end = n;
  while (end > 0 && price[end - 1] == 0) --end;
  int32_t low = end < n ? 0 : price[0];
  int32_t high = low;
  int32_t gaps = 0;
  for (int d = 0; d < end; ++d) {
    const int32_t p = price[d];
    low = p < low ? p : low;
    high = p > high ? p : high;
    gaps |= static_cast<int32_t>(p == 0);
  }
  if (gaps != 0) {
    FillGapsAndClassify(price, n, cls);
    return;
  }
  ClassifyMoves(price, n, low, high, cls);
}

// The same built for processors with AVX2, picked when the processor has it: the plain
// build's vectors lack 32-bit products, minima and maxima. Chosen at the first call (not by
// the loader, whose choice would run before the sanitizers of a test build are ready).
#if defined(__x86_64__) && defined(__GNUC__)
#define TORIVANE_CLASSIFY_AVX2 1
__attribute__((target("avx2"))) void FillAndClassifyAvx2(int32_t* price, int n, uint8_t* cls) {
  FillAndClassifyBody(price, n, cls);
}
#endif

void FillAndClassify(int32_t* price, int n, uint8_t* cls) {
#if defined(TORIVANE_CLASSIFY_AVX2)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) {
    FillAndClassifyAvx2(price, n, cls);
    return;
  }
#endif
  FillAndClassifyBody(price, n, cls);
}

void FinishSeries(int32_t price[kSeriesDays], uint8_t cls[kSeriesDays]) {
  FillAndClassify(price, kSeriesDays, cls);
}

}  // namespace

uint8_t MoveClass(int32_t p, int32_t q) { return ClassOf(p, q); }

void LoadSeries(const std::filesystem::path& baseDir, int stockIndex, int32_t price[kSeriesDays],
                uint8_t cls[kSeriesDays]) {
  std::memset(price, 0, sizeof(int32_t) * kSeriesDays);
  std::memset(cls, 0, kSeriesDays);
  ScanStockDat(baseDir, [&](int16_t stock, int16_t day, int32_t value) {
    if (stock == stockIndex) price[day] = value;
  });
  FinishSeries(price, cls);
}

DaySeries LoadSeries(const std::filesystem::path& baseDir, int stockIndex) {
  DaySeries s;
  LoadSeries(baseDir, stockIndex, s.price.data(), s.cls.data());
  return s;
}

namespace {

std::vector<DaySeries> LoadAllSeries(const std::filesystem::path& baseDir, int stockCount,
                                     StockSum* sum) {
  std::vector<DaySeries> all(stockCount > 0 ? static_cast<std::size_t>(stockCount) : 0);
  const int count = static_cast<int>(all.size());
  ScanStockDat(
      baseDir,
      [&](int16_t stock, int16_t day, int32_t value) {
        if (stock >= 0 && stock < count) all[static_cast<std::size_t>(stock)].price[day] = value;
      },
      sum);
  for (DaySeries& s : all) FinishSeries(s.price.data(), s.cls.data());
  return all;
}

BigTable<int32_t> LoadAllRawPrices(const std::filesystem::path& baseDir, int stockCount, int days,
                                   StockSum* sum) {
  const std::size_t count = stockCount > 0 ? static_cast<std::size_t>(stockCount) : 0;
  const std::size_t width = days > 0 ? static_cast<std::size_t>(days) : 0;
  BigTable<int32_t> raw(count * width, 0);
  if (width == 0) return raw;
  ScanStockDat(
      baseDir,
      // By value: the stores into the table then need no reload of what the loop reads.
      [table = raw.data(), count, width](int16_t stock, int16_t day, int32_t value) {
        if (stock >= 0 && static_cast<std::size_t>(stock) < count)
          table[static_cast<std::size_t>(stock) * width + static_cast<std::size_t>(day)] = value;
      },
      sum, days);
  return raw;
}

}  // namespace

std::vector<DaySeries> LoadAllSeries(const std::filesystem::path& baseDir, int stockCount) {
  return LoadAllSeries(baseDir, stockCount, nullptr);
}

StoreSeries LoadStoreSeries(const std::filesystem::path& baseDir, const StockList& stocks,
                            const Lines& days, int rawDays) {
  StoreLists lists;
  StoreSeries store;
  StockSum sum;
  const int count = static_cast<int>(stocks.size());
  const bool longer = rawDays > kSeriesDays;
  const std::optional<StoreStamp> stamp = ReadOneStore(baseDir, [&] {
    lists = ReadStoreListFiles(baseDir);
    sum = {};
    if (!longer) {
      store.series = LoadAllSeries(baseDir, count, &sum);
      return;
    }
    store.raw = LoadAllRawPrices(baseDir, count, rawDays, &sum);
    store.rawDays = rawDays;
  });
  CheckStockSum(baseDir, stamp, sum.bytes, sum.crc);
  // Lists equal to the caller's are this store's lists, whichever store the caller read.
  if (lists.stocks != stocks || lists.days != days) throw StoreChangedError();
  store.generation = stamp ? stamp->generation : 0;
  store.lists = std::move(lists);
  store.lists.stamp = stamp;
  store.classes.reserve(static_cast<std::size_t>(count));
  if (longer) {
    // The series are the newest kSeriesDays of the raw prices, filled and classified as
    // LoadAllSeries does. A stock with a price on the series' oldest day fills its newest
    // kSeriesDays alike in the long history, so its classes are the long ones (the oldest
    // day's class is 0 in a series); any other is classified on its own.
    const auto width = static_cast<std::size_t>(rawDays);
    store.longClasses.resize(static_cast<std::size_t>(count) * width);
    store.classBlock.resize(static_cast<std::size_t>(count) * kSeriesDays);
    // Stocks are classified independently, in chunks shared out among the cores.
    constexpr int kChunk = 64;
    ParallelFor(
        (count + kChunk - 1) / kChunk, RunControl{},
        [&](int c) {
          std::vector<int32_t> price(width);
          for (int i = c * kChunk; i < std::min(count, (c + 1) * kChunk); ++i) {
            const int32_t* raw = store.raw.data() + static_cast<std::size_t>(i) * width;
            uint8_t* longCls = store.longClasses.data() + static_cast<std::size_t>(i) * width;
            LongClassesFromRawPrices(raw, rawDays, price.data(), longCls);
            uint8_t* cls = store.classBlock.data() + static_cast<std::size_t>(i) * kSeriesDays;
            if (raw[kSeriesDays - 1] != 0) {
              std::copy(longCls, longCls + kSeriesDays - 1, cls);
              cls[kSeriesDays - 1] = 0;
            } else {
              SeriesFromRawPrices(raw, kSeriesDays, price.data(), cls);
            }
          }
        },
        [](int) {});
    for (int i = 0; i < count; ++i)
      store.classes.push_back(store.classBlock.data() + static_cast<std::size_t>(i) * kSeriesDays);
    return store;
  }
  for (const DaySeries& s : store.series) store.classes.push_back(s.cls.data());
  return store;
}

std::vector<int32_t> LoadAllRawPrices(const std::filesystem::path& baseDir, int stockCount,
                                      int days) {
  const BigTable<int32_t> raw = LoadAllRawPrices(baseDir, stockCount, days, nullptr);
  return std::vector<int32_t>(raw.begin(), raw.end());
}

void SeriesFromRawPrices(const int32_t* raw, int available, int32_t price[kSeriesDays],
                         uint8_t cls[kSeriesDays]) {
  const int n = std::clamp(available, 0, kSeriesDays);
  std::copy(raw, raw + n, price);
  std::fill(price + n, price + kSeriesDays, 0);
  FinishSeries(price, cls);
}

void LongClassesFromRawPrices(const int32_t* raw, int days, int32_t* price, uint8_t* cls) {
  if (days <= 0) return;
  std::copy(raw, raw + days, price);
  FillAndClassify(price, days, cls);
}

}  // namespace torivane
