/*
 * Builds the paths of the store files under page/, rolls back an interrupted replacement of them,
 * and encodes, writes and reads stock.dat's 8-byte records. RecordWriter encodes a whole day block
 * into one buffer and writes it in a single call. ReadAllRecords reads the file in fixed blocks
 * and decodes each whole record.
 */
#include "store/store_files.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "base/file_io.h"

namespace torivane {

std::filesystem::path PageDir(const std::filesystem::path& baseDir) { return baseDir / "page"; }
std::filesystem::path StockDatPath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "stock.dat";
}
std::filesystem::path TcodePath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "tcode.dat";
}
std::filesystem::path LdatePath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "ldate.dat";
}

std::filesystem::path UpdateLockPath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "update.lock";
}
std::filesystem::path CommitRecordPath(const std::filesystem::path& baseDir) {
  return PageDir(baseDir) / "commit.rec";
}

void RecoverStore(const std::filesystem::path& baseDir) {
  const std::filesystem::path record = CommitRecordPath(baseDir);
  std::error_code ec;
  // When a data update run holds the lock, recovery is left to that run.
  if (!std::filesystem::exists(record, ec)) return;  // the usual case: one look, no lock
  const std::optional<FolderLock> lock = FolderLock::TryAcquire(UpdateLockPath(baseDir));
  if (!lock) return;
  RecoverCommit(record);
}

// Little-endian, low byte first: stock 300 (0x012C) gives out[0] = 0x2C, out[1] = 0x01. Negative
// values keep their two's complement bits through the unsigned casts.
void EncodeRecord(const PriceRecord& record, unsigned char out[kRecordSize]) {
  const auto stock = static_cast<uint16_t>(record.stock);
  const auto day = static_cast<uint16_t>(record.day);
  const auto price = static_cast<uint32_t>(record.price);
  out[0] = static_cast<unsigned char>(stock & 0xFF);
  out[1] = static_cast<unsigned char>(stock >> 8);
  out[2] = static_cast<unsigned char>(day & 0xFF);
  out[3] = static_cast<unsigned char>(day >> 8);
  out[4] = static_cast<unsigned char>(price & 0xFF);
  out[5] = static_cast<unsigned char>((price >> 8) & 0xFF);
  out[6] = static_cast<unsigned char>((price >> 16) & 0xFF);
  out[7] = static_cast<unsigned char>(price >> 24);
}

RecordWriter::RecordWriter(const std::filesystem::path& path) : file_(path) {}

RecordWriter::~RecordWriter() = default;

void RecordWriter::WriteDayBlock(std::span<const PriceRecord> records) {
  if (records.empty()) return;
  const std::size_t size = records.size() * kRecordSize;
  // One buffer for the whole block, e.g. 2000 records take 16000 bytes.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  for (std::size_t i = 0; i < records.size(); ++i)
    EncodeRecord(records[i], buffer.get() + i * kRecordSize);
  // The block goes out in one call; a short write (a signal, a full pipe) continues
  // where it stopped, so the block is never left half written without an error.
  file_.Write(std::string_view(reinterpret_cast<const char*>(buffer.get()), size));
}

void RecordWriter::Close() { file_.Close(); }

std::vector<PriceRecord> ReadAllRecords(const std::filesystem::path& path) {
  std::vector<PriceRecord> records;
  std::optional<FileReader> file = FileReader::OpenIfExists(path);
  if (!file) return records;
  // Reserved from the file size; a trailing piece under 8 bytes adds no record.
  records.reserve(static_cast<std::size_t>(file->size() / kRecordSize));
  // 80000 bytes is 10000 whole records, so no record is split across two full reads.
  constexpr std::size_t kBlock = 80000;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  for (;;) {
    const std::size_t n = file->Read(buffer.get(), kBlock);
    // Leftover bytes under 8 at the end of the last read are dropped.
    for (std::size_t off = 0; off + kRecordSize <= n; off += kRecordSize)
      records.push_back(DecodeRecord(buffer.get() + off));
    // A read shorter than a block is taken as the end of the file.
    if (n < kBlock) break;
  }
  return records;
}

}  // namespace torivane
