// The price store: tcode.dat (stock list), ldate.dat (trading days) and stock.dat
// (8-byte price records) in the folder "page" under the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"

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
// page/update.lock: held by the data update run while it works on page/.
std::filesystem::path UpdateLockPath(const std::filesystem::path& baseDir);
// page/commit.rec: present only while the three store files are being replaced
// (see CommitNewFiles).
std::filesystem::path CommitRecordPath(const std::filesystem::path& baseDir);

// Rolls back a replacement of the store files that a crash interrupted, so the store is the
// whole old one again. Call before reading tcode.dat, ldate.dat or stock.dat. Does nothing
// when no replacement was interrupted, or while a data update run holds the folder (that run
// rolls back by itself).
// Throws std::runtime_error naming the file that cannot be put back.
void RecoverStore(const std::filesystem::path& baseDir);

// Encodes/decodes one record in the on-disk byte order. Decoding is inline: the series loader
// decodes every record of stock.dat.
void EncodeRecord(const PriceRecord& record, unsigned char out[kRecordSize]);
inline PriceRecord DecodeRecord(const unsigned char in[kRecordSize]) {
  PriceRecord r;
  r.stock = static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
  r.day = static_cast<int16_t>(static_cast<uint16_t>(in[2] | (in[3] << 8)));
  r.price = static_cast<int32_t>(
      static_cast<uint32_t>(in[4]) | (static_cast<uint32_t>(in[5]) << 8) |
      (static_cast<uint32_t>(in[6]) << 16) | (static_cast<uint32_t>(in[7]) << 24));
  return r;
}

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
  FileWriter file_;
};

// All records of a stock.dat, in file order (a trailing piece under 8 bytes is ignored).
// A missing file gives no records; one that is there but cannot be read (not a regular file,
// no permission, an I/O error) throws std::runtime_error naming it.
std::vector<PriceRecord> ReadAllRecords(const std::filesystem::path& path);

}  // namespace torivane
