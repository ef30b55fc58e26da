// One trading day's quote archive: its names on the server and in the download cache,
// unpacking its quote file, and reading a quote line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace torivane {

struct DayNames {
  std::string folderText;             // "2020/20_05/"
  std::string fileStem;               // "T200501"
  std::string archiveUrl;             // base address + folder text + file stem + ".zip"
  std::filesystem::path archiveFile;  // page/T200501.zip
  std::filesystem::path quoteFile;    // page/T200501.csv
};

// REQUIRES: baseUrl ends in "/".
DayNames MakeDayNames(const std::filesystem::path& baseDir, const std::string& baseUrl,
                      std::chrono::year_month_day day);

// Archives and quote files shorter than this mark a day without data.
inline constexpr int kMinDataFileSize = 10;
inline constexpr int64_t kMaxQuoteFileBytes = int64_t{256} << 20;

enum class ExtractStatus {
  kExtracted,  // the quote file is in place
  kNoEntry,    // a sound archive without the entry
  kDamaged,    // not a readable ZIP archive, a bad entry, or an entry over the size limit
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::kDamaged;
  std::string detail;
};

// Extracts the top-level entry `entryName` (matched byte for byte, else ignoring ASCII case)
// of the ZIP archive `archive` to `quoteFile`, through a temporary file renamed into place
// when the entry has been read to its end and its checksum holds. No other entry is touched,
// and no entry name is ever used as a path. Entries over maxBytes count as damaged.
// Throws std::runtime_error when the quote file cannot be written.
// When `contents` is given, the extracted bytes are also kept there.
ExtractResult ExtractQuoteFile(const std::filesystem::path& archive, const std::string& entryName,
                               const std::filesystem::path& quoteFile,
                               int64_t maxBytes = kMaxQuoteFileBytes,
                               std::string* contents = nullptr);

// The fields of a quote line that the update uses; `usable` is false for lines that give
// no record (a header, another selector, a code or price that is not a positive integer).
struct QuoteLine {
  bool selected = false;  // field 2 reads as 11
  bool usable = false;    // selected, and code and price read as integers above 0
  int32_t code = 0;
  int32_t price = 0;
};

// Reads fields 1, 2 and 7 exactly as GetCsvField and StrToIntDef(text, 0) would, in one pass.
QuoteLine ReadQuoteLine(std::string_view line);

// The lines of a quote file, for reading their ASCII fields (code, selector, price).
// Code page 932 text is split as it is, unconverted: neither "," nor CR or LF ever occurs
// inside a two-byte character. A file with a byte-order mark goes through LoadLines.
// Line ends as LoadLines has them: CR LF, a lone CR or a lone LF.
class QuoteLines {
 public:
  // Throws std::runtime_error naming the file when it cannot be read.
  explicit QuoteLines(const std::filesystem::path& path);
  // The same for bytes already read from the file at `path`.
  QuoteLines(std::string bytes, const std::filesystem::path& path);
  QuoteLines(const QuoteLines&) = delete;
  QuoteLines& operator=(const QuoteLines&) = delete;

  const std::vector<std::string_view>& lines() const { return views_; }

 private:
  std::string bytes_;
  std::vector<std::string> decoded_;
  std::vector<std::string_view> views_;
};

}  // namespace torivane
