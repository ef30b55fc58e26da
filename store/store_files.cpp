#include "store/store_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace torivane {

namespace {

#ifdef _WIN32
int OpenForWrite(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
long long WriteSome(int fd, const unsigned char* data, std::size_t size) {
  // _write takes an unsigned int count; day blocks are far below that.
  return ::_write(fd, data, static_cast<unsigned>(size));
}
int SyncFile(int fd) { return ::_commit(fd); }
int CloseFile(int fd) { return ::_close(fd); }
std::FILE* OpenForRead(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"rb"); }
#else
int OpenForWrite(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
long long WriteSome(int fd, const unsigned char* data, std::size_t size) {
  return ::write(fd, data, size);
}
int SyncFile(int fd) { return ::fsync(fd); }
int CloseFile(int fd) { return ::close(fd); }
std::FILE* OpenForRead(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }
#endif

std::string ErrnoText(int err) { return std::system_category().message(err); }

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int err) {
  throw std::runtime_error(what + " " + path.string() + ": " + ErrnoText(err));
}

}  // namespace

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

PriceRecord DecodeRecord(const unsigned char in[kRecordSize]) {
  PriceRecord r;
  r.stock = static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
  r.day = static_cast<int16_t>(static_cast<uint16_t>(in[2] | (in[3] << 8)));
  r.price = static_cast<int32_t>(static_cast<uint32_t>(in[4]) | (static_cast<uint32_t>(in[5]) << 8) |
                                 (static_cast<uint32_t>(in[6]) << 16) |
                                 (static_cast<uint32_t>(in[7]) << 24));
  return r;
}

RecordWriter::RecordWriter(const std::filesystem::path& path) : path_(path) {
  fd_ = OpenForWrite(path);
  if (fd_ < 0) Fail("Cannot create", path, errno);
}

RecordWriter::~RecordWriter() {
  if (fd_ >= 0) CloseFile(fd_);
}

void RecordWriter::WriteDayBlock(std::span<const PriceRecord> records) {
  if (fd_ < 0) throw std::runtime_error("Cannot write " + path_.string() + ": the file is closed");
  if (records.empty()) return;
  const std::size_t size = records.size() * kRecordSize;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  for (std::size_t i = 0; i < records.size(); ++i) EncodeRecord(records[i], buffer.get() + i * kRecordSize);
  // The block goes out in one call; a short write (a signal, a full pipe) continues
  // where it stopped, so the block is never left half written without an error.
  std::size_t done = 0;
  while (done < size) {
    const long long n = WriteSome(fd_, buffer.get() + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path_, errno);
    }
    if (n == 0) Fail("Cannot write", path_, ENOSPC);
    done += static_cast<std::size_t>(n);
  }
}

void RecordWriter::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (SyncFile(fd) != 0) {
    const int err = errno;
    CloseFile(fd);
    Fail("Cannot write", path_, err);
  }
  if (CloseFile(fd) != 0) Fail("Cannot close", path_, errno);
}

std::vector<PriceRecord> ReadAllRecords(const std::filesystem::path& path) {
  std::vector<PriceRecord> records;
  std::FILE* file = OpenForRead(path);
  if (!file) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return records;
    Fail("Cannot open", path, errno);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(file, &std::fclose);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec) records.reserve(static_cast<std::size_t>(size / kRecordSize));
  constexpr std::size_t kBlock = 80000;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, kBlock, file);
    for (std::size_t off = 0; off + kRecordSize <= n; off += kRecordSize)
      records.push_back(DecodeRecord(buffer.get() + off));
    if (n < kBlock) break;
  }
  if (std::ferror(file)) Fail("Cannot read", path, errno);
  return records;
}

}  // namespace torivane
