#include "update/quote_archive.h"

#include <zip.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/record.h"
#include "store/store_files.h"
#include "update/zip_on_demand.h"

namespace torivane {

DayNames MakeDayNames(const std::filesystem::path& baseDir, const std::string& baseUrl,
                      std::chrono::year_month_day day) {
  const int year = static_cast<int>(day.year());
  const unsigned month = static_cast<unsigned>(day.month());
  const unsigned dom = static_cast<unsigned>(day.day());
  char folder[32];
  char stem[16];
  std::snprintf(folder, sizeof folder, "%04d/%02d_%02u/", year, year % 100, month);
  std::snprintf(stem, sizeof stem, "T%02d%02u%02u", year % 100, month, dom);
  DayNames names;
  names.folderText = folder;
  names.fileStem = stem;
  names.archiveUrl = baseUrl + names.folderText + names.fileStem + ".zip";
  names.archiveFile = PageDir(baseDir) / (names.fileStem + ".zip");
  names.quoteFile = PageDir(baseDir) / (names.fileStem + ".csv");
  return names;
}

namespace {

// The buffers of quote files kept in memory, used again from day to day: a fresh buffer
// for each day would cost the system fresh pages each time.
std::mutex poolMutex;
std::vector<std::string> pool;

}  // namespace

std::string TakeQuoteBuffer() {
  const std::lock_guard<std::mutex> lock(poolMutex);
  if (pool.empty()) return {};
  std::string buffer = std::move(pool.back());
  pool.pop_back();
  buffer.clear();
  return buffer;
}

void ReturnQuoteBuffer(std::string buffer) {
  // A few more than the days the update reads ahead; one too large to keep is let go.
  if (buffer.capacity() > static_cast<size_t>(kMaxQuoteBytesInMemory) + (size_t{1} << 16)) return;
  const std::lock_guard<std::mutex> lock(poolMutex);
  if (pool.size() < 16) pool.push_back(std::move(buffer));
}

namespace {

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};

// Whether the regular file `file` holds exactly `size` bytes whose CRC-32 is `crc`: a quote
// file cut short or left empty by a crash (or changed since) is not. With `keep`, bytes that
// hold are put there when they are few enough (see kMaxQuoteBytesInMemory).
bool HoldsExactly(const std::filesystem::path& file, zip_uint64_t size, uint32_t crc,
                  std::optional<std::string>* keep) {
  std::optional<FileReader> in = FileReader::OpenIfExists(file);
  if (!in || in->size() != size) return false;
  if (keep && size <= static_cast<zip_uint64_t>(kMaxQuoteBytesInMemory)) {
    // One byte more than the size asked for, to see a file that has grown since it was opened.
    std::string bytes = TakeQuoteBuffer();
    bytes.resize(static_cast<size_t>(size) + 1);
    const size_t n = in->Read(bytes.data(), bytes.size());
    bytes.resize(n);
    const bool holds =
        n == size && static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                                 reinterpret_cast<const Bytef*>(bytes.data()),
                                                 static_cast<uInt>(n))) == crc;
    if (!holds) {
      ReturnQuoteBuffer(std::move(bytes));
      return false;
    }
    *keep = std::move(bytes);
    return true;
  }
  std::vector<unsigned char> buffer(1 << 16);
  uLong sum = crc32(0L, Z_NULL, 0);
  zip_uint64_t total = 0;
  for (;;) {
    const size_t n = in->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    total += n;
    sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
  }
  return total == size && static_cast<uint32_t>(sum) == crc;
}

std::string MiBText(int64_t bytes) {
  return bytes % (int64_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                         : std::to_string(bytes) + " バイト";
}

// The index of the last top-level entry named `name` byte for byte, else of the last one
// whose name matches ignoring ASCII case; -1 when there is none. Raw names: the entry is
// matched whatever encoding the archive claims. Archives made where file names ignore case
// may spell it otherwise ("t200501.CSV").
zip_int64_t LocateLast(zip_t* za, const std::string& name) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  zip_int64_t exact = -1;
  zip_int64_t folded = -1;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!entry || std::strlen(entry) != name.size()) continue;
    if (name == entry) {
      exact = i;
    } else if (std::equal(name.begin(), name.end(), entry, [&](char a, char b) {
                 return lower(static_cast<unsigned char>(a)) ==
                        lower(static_cast<unsigned char>(b));
               })) {
      folded = i;
    }
  }
  return exact >= 0 ? exact : folded;
}

}  // namespace

ExtractResult ExtractQuoteFile(const std::filesystem::path& archive, const std::string& entryName,
                               const std::filesystem::path& quoteFile, int64_t maxBytes,
                               bool keepBytes) {
  const std::optional<std::uint64_t> archiveBytes = FileSizeIfExists(archive);
  if (archiveBytes && *archiveBytes > static_cast<std::uint64_t>(kMaxArchiveBytes)) {
    return {ExtractStatus::kDamaged,
            "アーカイブが上限の " + MiBText(kMaxArchiveBytes) + " を超えています"};
  }
  // Without libzip no archive can be judged: the run stops rather than call one damaged.
  if (const std::string missing = ZipLoadError(); !missing.empty())
    throw std::runtime_error("書庫を読むライブラリを読み込めません (" + missing + ")");
  int openError = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.string().c_str(), ZIP_RDONLY, &openError));
  if (!za) return {ExtractStatus::kDamaged, ZipErrorText(openError)};

  const zip_int64_t index = LocateLast(za.get(), entryName);
  if (index < 0) return {ExtractStatus::kNoEntry, "書庫に " + entryName + " がありません"};

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return {ExtractStatus::kDamaged, zip_strerror(za.get())};
  }
  // Quote archives are stored or deflated; any other method is no archive of the server's.
  if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
      (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
    return {ExtractStatus::kDamaged,
            entryName + " の圧縮方式 (" + std::to_string(st.comp_method) + ") は読めません"};
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(maxBytes)) {
    return {ExtractStatus::kDamaged,
            entryName + " が上限の " + MiBText(maxBytes) + " を超えています"};
  }

  // The quote file an earlier run unpacked is used when it is whole.
  if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_CRC)) {
    ExtractResult kept{ExtractStatus::kKept, {}, {}};
    if (HoldsExactly(quoteFile, st.size, st.crc, keepBytes ? &kept.bytes : nullptr)) return kept;
  }

  zip_file_t* zf = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(index), 0);
  if (!zf) return {ExtractStatus::kDamaged, zip_strerror(za.get())};
  struct EntryCloser {
    zip_file_t* zf;
    int Close() {
      const int rc = zip_fclose(zf);
      zf = nullptr;
      return rc;
    }
    ~EntryCloser() {
      if (zf) zip_fclose(zf);
    }
  } entry{zf};

  TempFileWriter out(quoteFile);

  // The unpacked bytes, also kept in memory while they are few enough: unpacked straight into
  // the kept bytes and written from there.
  std::optional<std::string> kept;
  if (keepBytes) kept.emplace(TakeQuoteBuffer());
  std::vector<char> buffer(kept ? 0 : 1 << 16);
  constexpr size_t kChunk = size_t{1} << 16;
  int64_t total = 0;
  std::string failure;
  for (;;) {
    char* into = buffer.data();
    if (kept) {
      kept->resize(static_cast<size_t>(total) + kChunk);
      into = kept->data() + total;
    }
    const zip_int64_t n = zip_fread(entry.zf, into, kChunk);
    if (n < 0) {
      // A checksum error shows here, on the read that reaches the end.
      failure = zip_file_strerror(entry.zf);
      break;
    }
    if (n == 0) break;
    total += n;
    if (total > maxBytes) {
      failure = entryName + " が上限の " + MiBText(maxBytes) + " を超えています";
      break;
    }
    out.Write(std::string_view(into, static_cast<size_t>(n)));
    if (kept && total > kMaxQuoteBytesInMemory) {
      // Too many to keep: the rest goes through the buffer, and the file is read again.
      ReturnQuoteBuffer(std::move(*kept));
      kept.reset();
      buffer.resize(kChunk);
    }
  }
  if (kept) kept->resize(static_cast<size_t>(total));
  const int closeError = entry.Close();
  if (failure.empty() && closeError != 0) failure = ZipErrorText(closeError);
  if (failure.empty() && (st.valid & ZIP_STAT_SIZE) &&
      static_cast<zip_uint64_t>(total) != st.size) {
    failure = entryName + " が書庫に記された大きさより短くなっています";
  }
  if (!failure.empty()) {
    if (kept) ReturnQuoteBuffer(std::move(*kept));
    return {ExtractStatus::kDamaged, failure};
  }
  out.Commit(Durability::kUnflushed);  // checked against the archive before each use
  return {ExtractStatus::kExtracted, {}, std::move(kept)};
}

namespace {

// StrToIntDef(text, 0), with its usual case (a plain run of up to nine digits) read here.
inline int32_t FieldInt(std::string_view text) {
  if (text.empty() || text.size() > 9) return StrToIntDef(text, 0);
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return StrToIntDef(text, 0);
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

QuoteLine ReadQuoteLine(std::string_view line) {
  // The first eight commas, found sixteen (else eight) bytes at a time: a quote line is
  // mostly short fields, and a look at each byte costs a branch each.
  size_t commas[8];
  int found = 0;
  const char* const text = line.data();
  const size_t size = line.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= size && found < 8; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // A bit for each byte that is a comma, exactly.
    for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma)));
         hits != 0 && found < 8; hits &= hits - 1) {
      commas[found++] = i + static_cast<size_t>(std::countr_zero(hits));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    for (; i + 8 <= size && found < 8; i += 8) {
      uint64_t word;
      std::memcpy(&word, text + i, 8);
      const uint64_t x = word ^ (kOnes * ',');
      // A high bit for each byte that is a comma (and, above one, maybe for a byte that is
      // not: each is looked at).
      for (uint64_t hits = (x - kOnes) & ~x & kHighs; hits != 0 && found < 8; hits &= hits - 1) {
        const size_t at = i + static_cast<size_t>(std::countr_zero(hits) / 8);
        if (text[at] == ',') commas[found++] = at;
      }
    }
  }
  for (; i < size && found < 8; ++i) {
    if (text[i] == ',') commas[found++] = i;
  }
  // fields[k]: field k, empty when the line has fewer than k separators.
  std::string_view fields[8];
  size_t start = 0;
  for (int k = 0; k < 8; ++k) {
    if (k > found) break;
    const size_t end = k < found ? commas[k] : size;
    fields[k] = line.substr(start, end - start);
    start = end + 1;
  }
  QuoteLine q;
  q.dateField = fields[0];
  q.selected = FieldInt(fields[2]) == 11;
  if (!q.selected) return q;
  q.code = FieldInt(fields[1]);
  q.price = FieldInt(fields[7]);
  q.usable = q.code > 0 && q.price > 0;
  return q;
}

namespace {

// The number of the digits text[from, from + count), or -1 when one of them is no digit.
int Digits(std::string_view text, size_t from, size_t count) {
  if (from + count > text.size()) return -1;
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> QuoteLineDate(std::string_view text) {
  int y = -1;
  int m = -1;
  int d = -1;
  if (text.size() == 8 && text[4] != '/' && text[4] != '-') {
    y = Digits(text, 0, 4);
    m = Digits(text, 4, 2);
    d = Digits(text, 6, 2);
  } else if (text.size() >= 8 && text.size() <= 10 && (text[4] == '/' || text[4] == '-')) {
    y = Digits(text, 0, 4);
    const size_t second = text.find(text[4], 5);
    if (second == std::string_view::npos || second < 6 || second > 7) return std::nullopt;
    const size_t dayDigits = text.size() - second - 1;
    if (dayDigits < 1 || dayDigits > 2) return std::nullopt;
    m = Digits(text, 5, second - 5);
    d = Digits(text, second + 1, dayDigits);
  }
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(y),
                                        std::chrono::month(static_cast<unsigned>(m)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  if (!day.ok()) return std::nullopt;
  return day;
}

QuoteDateCheck::QuoteDateCheck(std::chrono::year_month_day day) : day_(day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  dayText_ = text;
}

bool QuoteDateCheck::Check(const QuoteLine& line) {
  if (line.dateField == dayText_) return true;
  const std::optional<std::chrono::year_month_day> named = QuoteLineDate(line.dateField);
  if (!named || *named == day_) return true;
  if (problem_.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(named->year()),
                  static_cast<unsigned>(named->month()), static_cast<unsigned>(named->day()));
    problem_ = std::string("相場ファイルの日付が ") + text + " で、" + dayText_ +
               " の相場ではありません (別の日の書庫です)";
  }
  return false;
}

}  // namespace torivane
