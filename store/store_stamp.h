// The store's stamp (page/stamp.dat), written by the data update with every new store and
// replaced together with the three store files. The one reader and writer of that format:
//
//   line 0   GENERATION     decimal, one more than the store it replaced
//   line 1   SIZE           the size of stock.dat in bytes
//   line 2   CRC            8 hex digits: CRC-32 (zlib's) of stock.dat
//
// Readers use it twice: a change of the stamp between two looks tells them that another
// program replaced the store meanwhile (so they never pair one store's lists with another's
// prices), and the size and CRC tell a damaged stock.dat from the one the update wrote.
// A store written before stamps existed has none and is read as before, unchecked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace torivane {

struct StoreStamp {
  uint64_t generation = 0;
  uint64_t stockBytes = 0;
  uint32_t stockCrc = 0;
  bool operator==(const StoreStamp&) const = default;
};

std::filesystem::path StampPath(const std::filesystem::path& baseDir);

// A generation as our files write it: 1 to 19 decimal digits, nothing else.
std::optional<uint64_t> ReadGenerationText(std::string_view text);

// The stamp of the store in baseDir; nullopt when there is none. A stamp that is there but
// cannot be read, or holds no stamp, throws std::runtime_error naming it (and suggesting a
// data update).
std::optional<StoreStamp> ReadStoreStamp(const std::filesystem::path& baseDir);

// Writes a stamp file at `path` (not flushed; the store commit flushes it).
// Throws std::runtime_error naming the path.
void SaveStoreStamp(const std::filesystem::path& path, const StoreStamp& stamp);

// The stamp of a new store replacing the one in baseDir: a generation above the current
// one (a stamp that cannot be read counts as none), with the new stock.dat's size and CRC.
StoreStamp NextStoreStamp(const std::filesystem::path& baseDir, uint64_t stockBytes,
                          uint32_t stockCrc);

// CRC-32 of `size` bytes continuing `crc` (0 to start).
uint32_t StockCrc(uint32_t crc, const void* data, std::size_t size);
// The CRC of two pieces one after the other from the CRC of each and the second's length
// (zlib's crc32_combine): pieces summed apart, on several threads say, give the whole's CRC.
uint32_t CombineStockCrc(uint32_t first, uint32_t second, uint64_t secondBytes);

// Thrown when the store in the folder is no longer the one whose lists a caller holds:
// another program's data update replaced it. The caller reads the lists again and retries.
class StoreChangedError : public std::runtime_error {
 public:
  StoreChangedError();
};

// Runs `read` (which reads store files) so that everything it reads belongs to one store:
// the stamp is read before and after, and a store replacement under way or done meanwhile
// (a commit record, a changed stamp) makes it wait briefly and run `read` again. A store
// replacement that a crash left half done is rolled back first. Returns the stamp the read
// belongs to (nullopt for a store without one).
// Throws std::runtime_error when the store kept changing for several seconds, and whatever
// `read` throws.
std::optional<StoreStamp> ReadOneStore(const std::filesystem::path& baseDir,
                                       const std::function<void()>& read);

// Throws std::runtime_error naming stock.dat (and suggesting a data update) when its size
// differs from the stamp's; a store without a stamp is not checked.
void CheckStockSize(const std::filesystem::path& baseDir, const std::optional<StoreStamp>& stamp);
// The same for a whole read of stock.dat that gave `bytes` bytes with CRC `crc`.
void CheckStockSum(const std::filesystem::path& baseDir, const std::optional<StoreStamp>& stamp,
                   uint64_t bytes, uint32_t crc);

// The hint every "the store is damaged" error ends with.
inline constexpr char kDamagedStoreHint[] =
    "保存データが壊れています。データ更新を実行してください";

}  // namespace torivane
