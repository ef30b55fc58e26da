#include "store/store_stamp.h"

#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/textfile.h"
#include "store/store_files.h"

namespace torivane {

namespace {

// How long a reader waits for another program's store replacement to end before it gives
// up. A replacement is a few renames and flushes; this covers a slow disk many times over.
constexpr auto kStoreChangeWait = std::chrono::seconds(10);
constexpr auto kStoreChangePause = std::chrono::milliseconds(20);

std::optional<uint64_t> ReadDecimal64(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

std::optional<uint32_t> ReadHex32(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool CommitUnderWay(const std::filesystem::path& baseDir) {
  std::error_code ec;
  return std::filesystem::exists(CommitRecordPath(baseDir), ec);
}

}  // namespace

std::optional<uint64_t> ReadGenerationText(std::string_view text) { return ReadDecimal64(text); }

std::filesystem::path StampPath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "stamp.dat";
}

std::optional<StoreStamp> ReadStoreStamp(const std::filesystem::path& baseDir) {
  const std::filesystem::path path = StampPath(baseDir);
  std::optional<std::string> bytes = ReadFileIfExists(path);
  if (!bytes) return std::nullopt;
  // The stamp is ASCII: read as lines without the text-file layer's conversions.
  Lines lines;
  std::string line;
  for (const char c : *bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  std::optional<uint64_t> generation, size;
  std::optional<uint32_t> crc;
  if (lines.size() == 3 && line.empty()) {
    generation = ReadDecimal64(lines[0]);
    size = ReadDecimal64(lines[1]);
    crc = ReadHex32(lines[2]);
  }
  if (!generation || !size || !crc) {
    throw std::runtime_error("保存データの記録ファイル \"" + path.string() + "\" が読めません。" +
                             kDamagedStoreHint);
  }
  return StoreStamp{*generation, *size, *crc};
}

void SaveStoreStamp(const std::filesystem::path& path, const StoreStamp& stamp) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08" PRIx32, stamp.stockCrc);
  WriteFile(path, std::to_string(stamp.generation) + "\r\n" + std::to_string(stamp.stockBytes) +
                      "\r\n" + crc + "\r\n");
}

StoreStamp NextStoreStamp(const std::filesystem::path& baseDir, uint64_t stockBytes,
                          uint32_t stockCrc) {
  uint64_t generation = 1;
  try {
    if (const std::optional<StoreStamp> old = ReadStoreStamp(baseDir)) {
      generation = old->generation + 1;
    }
  } catch (const std::exception&) {
    // A damaged stamp gives no number to count on from; the clock gives one that no earlier
    // store of this folder can have had in practice.
    generation = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch() /
                                       std::chrono::microseconds(1));
  }
  return {generation, stockBytes, stockCrc};
}

uint32_t StockCrc(uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (size > 0) {
    const uInt piece =
        static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    value = crc32(value, p, piece);
    p += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(value);
}

uint32_t CombineStockCrc(uint32_t first, uint32_t second, uint64_t secondBytes) {
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondBytes)));
}

StoreChangedError::StoreChangedError()
    : std::runtime_error(
          "保存データが別のプログラムのデータ更新で置き換えられました。もう一度実行してください") {}

std::optional<StoreStamp> ReadOneStore(const std::filesystem::path& baseDir,
                                       const std::function<void()>& read) {
  const auto deadline = std::chrono::steady_clock::now() + kStoreChangeWait;
  for (;;) {
    // The order of the looks matters: the stamp before the record at the start, the record
    // before the stamp at the end. A replacement that overlaps the read in any way then
    // shows as a record or as a changed stamp (the stamp is one of the files replaced).
    RecoverStore(baseDir);
    const std::optional<StoreStamp> before = ReadStoreStamp(baseDir);
    if (!CommitUnderWay(baseDir)) {
      read();
      if (!CommitUnderWay(baseDir) && ReadStoreStamp(baseDir) == before) return before;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(
          "保存データが別のプログラムのデータ更新で置き換え中のため読み込めません (" +
          PageDir(baseDir).string() + ")。しばらくしてからもう一度実行してください");
    }
    std::this_thread::sleep_for(kStoreChangePause);
  }
}

void CheckStockSize(const std::filesystem::path& baseDir, const std::optional<StoreStamp>& stamp) {
  if (!stamp) return;
  const std::filesystem::path path = StockDatPath(baseDir);
  const uint64_t size = FileSizeIfExists(path).value_or(0);
  if (size != stamp->stockBytes) {
    throw std::runtime_error("株価ファイル \"" + path.string() + "\" の大きさ (" +
                             std::to_string(size) + " バイト) が最後のデータ更新で記録した " +
                             std::to_string(stamp->stockBytes) + " バイトと違います。" +
                             kDamagedStoreHint);
  }
}

void CheckStockSum(const std::filesystem::path& baseDir, const std::optional<StoreStamp>& stamp,
                   uint64_t bytes, uint32_t crc) {
  if (!stamp) return;
  if (bytes != stamp->stockBytes) CheckStockSize(baseDir, stamp);
  if (bytes != stamp->stockBytes || crc != stamp->stockCrc) {
    throw std::runtime_error("株価ファイル \"" + StockDatPath(baseDir).string() +
                             "\" の内容が最後のデータ更新で記録したものと違います "
                             "(チェックサムが一致しません)。" +
                             kDamagedStoreHint);
  }
}

}  // namespace torivane
