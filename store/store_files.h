// The price store: tcode.dat (stock list), ldate.dat (trading days) and stock.dat
// (8-byte price records) in the folder "page" under the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace torivane {

// One record of stock.dat: little-endian 16-bit stock index, 16-bit day index, 32-bit price.
struct PriceRecord {
  int16_t stock = 0;
  int16_t day = 0;
  int32_t price = 0;
};

inline constexpr std::size_t kRecordSize = 8;
inline constexpr int kSeriesDays = 250;  // days 0..249 reach the series
// Stock indexes are stored in 16 signed bits (0 to 32 767): the most stocks a store holds.
inline constexpr int kMaxStocks = 32768;

std::filesystem::path PageDir(const std::filesystem::path& baseDir);
std::filesystem::path StockDatPath(const std::filesystem::path& baseDir);
std::filesystem::path TcodePath(const std::filesystem::path& baseDir);
std::filesystem::path LdatePath(const std::filesystem::path& baseDir);

// Encodes/decodes one record in the on-disk byte order.
void EncodeRecord(const PriceRecord& record, unsigned char out[kRecordSize]);
PriceRecord DecodeRecord(const unsigned char in[kRecordSize]);

// Writes stock.dat one day block at a time, each block in a single write.
// REQUIRES: the folder of `path` exists. Creates or truncates the file.
// Throws std::runtime_error naming the path on any failure.
class RecordWriter {
 public:
  explicit RecordWriter(const std::filesystem::path& path);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void WriteDayBlock(std::span<const PriceRecord> records);
  // Flushes to disk and closes; further writes are an error.
  void Close();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// All records of a stock.dat, in file order (a trailing piece under 8 bytes is ignored).
// A missing file gives no records.
std::vector<PriceRecord> ReadAllRecords(const std::filesystem::path& path);

}  // namespace torivane
