// One trading day's quote archive: its names on the server and in the download cache,
// unpacking its quote file, and reading a quote line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// The largest archive and quote file a day may have. A real day of 4000 stocks is about
// 100 KB zipped and 250 KB unpacked (some 60 bytes a line); even the most stocks a store
// can index (32 768) give about 1 MB zipped and 2 MB unpacked. The caps leave eight to
// sixteen times that room, and keep a hostile file from costing more than seconds.
inline constexpr int64_t kMaxArchiveBytes = int64_t{8} << 20;
inline constexpr int64_t kMaxQuoteFileBytes = int64_t{32} << 20;
// The largest quote file whose bytes ExtractQuoteFile hands over in memory when asked: every
// real day (2 MB at the most stocks a store can index); a larger file is read again from
// disk, so the days read ahead never hold more than a few of these each.
inline constexpr int64_t kMaxQuoteBytesInMemory = int64_t{4} << 20;

enum class ExtractStatus {
  kKept,       // the quote file in place was whole (the entry's size and checksum)
  kExtracted,  // the quote file is in place, unpacked afresh
  kNoEntry,    // a sound archive without the entry
  kDamaged,    // not a readable ZIP archive, a bad entry, or an entry over the size limit
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::kDamaged;
  std::string detail;
  // kKept and kExtracted, when asked for and not over kMaxQuoteBytesInMemory: the quote
  // file's bytes, those checked against the entry or unpacked into it.
  std::optional<std::string> bytes;
};

// Makes `quoteFile` the top-level entry `entryName` of the ZIP archive `archive`: a file
// already there is kept when it has the entry's size and checksum; otherwise the entry is
// extracted through a temporary file renamed into place (unflushed: a crash may leave it
// cut short, which the next call sees) when it has been read to its end and its checksum
// holds. The entry is matched byte for byte, else ignoring ASCII case; of
// several entries of that name the last one counts (unpacking them in turn would leave it).
// No other entry is touched, and no entry name is ever used as a path. An archive over
// kMaxArchiveBytes, an entry over maxBytes, and an entry compressed other than stored or
// deflated count as damaged. With `keepBytes`, the quote file's bytes come back in memory as
// well (see ExtractResult::bytes), so that its lines need not be read from disk again.
// Throws std::runtime_error naming the file when the quote file cannot be written.
ExtractResult ExtractQuoteFile(const std::filesystem::path& archive, const std::string& entryName,
                               const std::filesystem::path& quoteFile,
                               int64_t maxBytes = kMaxQuoteFileBytes, bool keepBytes = false);

// A buffer for a quote file's bytes (empty, with room from an earlier day when there is one),
// and giving it back once its lines have been read. Safe on any thread.
std::string TakeQuoteBuffer();
void ReturnQuoteBuffer(std::string buffer);

// The fields of a quote line that the update uses; `usable` is false for lines that give
// no record (a header, another selector, a code or price that is not a positive integer).
struct QuoteLine {
  std::string_view dateField;  // field 0: the day the line's quotes are of
  bool selected = false;       // field 2 reads as 11
  bool usable = false;         // selected, and code and price read as integers above 0
  int32_t code = 0;
  int32_t price = 0;
};

// Reads fields 1, 2 and 7 exactly as GetCsvField and StrToIntDef(text, 0) would, in one pass,
// and gives field 0 as it is.
QuoteLine ReadQuoteLine(std::string_view line);

// The day a quote line's date field names: "yyyy/mm/dd" (month and day also with one digit),
// "yyyy-mm-dd" or "yyyymmdd"; nullopt for any other text (an empty field, a header, a name).
std::optional<std::chrono::year_month_day> QuoteLineDate(std::string_view dateField);

// Checks that the quote lines of one file are the quotes of one day: a line whose date field
// names another day makes the file another day's (a server, mirror or proxy cache that
// answered with the wrong day's archive). Lines whose date field names no day are not
// checked: a file without dates cannot be told from the day's own.
class QuoteDateCheck {
 public:
  explicit QuoteDateCheck(std::chrono::year_month_day day);
  // False when the line names another day (the first such line is kept for Problem()).
  bool Check(const QuoteLine& line);
  // Empty while every line checked was of the day; else the cause, naming both days.
  const std::string& Problem() const { return problem_; }

 private:
  std::chrono::year_month_day day_;
  std::string dayText_;  // "yyyy/mm/dd": the usual form, compared without parsing
  std::string problem_;
};

}  // namespace torivane
