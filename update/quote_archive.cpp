#include "update/quote_archive.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/record.h"
#include "base/textfile.h"
#include "store/store_files.h"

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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Removes the temporary file unless it has been renamed into place.
struct PartFile {
  std::filesystem::path path;
  bool keep = false;
  ~PartFile() {
    if (keep) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

ExtractResult ExtractQuoteFile(const std::filesystem::path& archive, const std::string& entryName,
                               const std::filesystem::path& quoteFile, int64_t maxBytes,
                               std::string* contents) {
  int openError = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(archive.string().c_str(), ZIP_RDONLY, &openError));
  if (!za) return {ExtractStatus::kDamaged, ZipErrorText(openError)};

  // Raw names: the entry is matched byte for byte, whatever encoding the archive claims.
  // Without ZIP_FL_NODIR only an entry at the top level has this name. Archives made where
  // file names ignore case may spell it otherwise ("t200501.CSV"); such an entry is taken
  // when no entry has the exact name.
  zip_int64_t index = zip_name_locate(za.get(), entryName.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) index = zip_name_locate(za.get(), entryName.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE);
  if (index < 0) return {ExtractStatus::kNoEntry, "no entry " + entryName};

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return {ExtractStatus::kDamaged, zip_strerror(za.get())};
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(maxBytes)) {
    return {ExtractStatus::kDamaged, entryName + " is larger than the limit"};
  }

  zip_file_t* zf = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(index), 0);
  if (!zf) return {ExtractStatus::kDamaged, zip_strerror(za.get())};

  PartFile part{quoteFile};
  part.path += ".part";
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(part.path.string().c_str(), "wb"));
  if (!out) {
    zip_fclose(zf);
    throw std::runtime_error("cannot create " + part.path.string());
  }

  std::vector<char> buffer(1 << 16);
  if (contents) {
    contents->clear();
    if (st.valid & ZIP_STAT_SIZE) contents->reserve(static_cast<size_t>(st.size));
  }
  int64_t total = 0;
  std::string failure;
  for (;;) {
    const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
    if (n < 0) {
      // A checksum error shows here, on the read that reaches the end.
      failure = zip_file_strerror(zf);
      break;
    }
    if (n == 0) break;
    total += n;
    if (total > maxBytes) {
      failure = entryName + " is larger than the limit";
      break;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) !=
        static_cast<size_t>(n)) {
      zip_fclose(zf);
      throw std::runtime_error("cannot write " + part.path.string());
    }
    if (contents) contents->append(buffer.data(), static_cast<size_t>(n));
  }
  const int closeError = zip_fclose(zf);
  if (failure.empty() && closeError != 0) failure = ZipErrorText(closeError);
  if (failure.empty() && (st.valid & ZIP_STAT_SIZE) && static_cast<zip_uint64_t>(total) != st.size) {
    failure = entryName + " is shorter than its stated size";
  }
  if (!failure.empty()) return {ExtractStatus::kDamaged, failure};

  if (std::fclose(out.release()) != 0) throw std::runtime_error("cannot write " + part.path.string());
  ReplaceWithFlushed(part.path, quoteFile);
  part.keep = true;
  return {ExtractStatus::kExtracted, {}};
}

QuoteLine ReadQuoteLine(std::string_view line) {
  // fields[k]: field k, empty when the line has fewer than k separators.
  std::string_view fields[8];
  int k = 0;
  size_t start = 0;
  for (size_t i = 0; i < line.size() && k < 7; ++i) {
    if (line[i] != ',') continue;
    fields[k++] = line.substr(start, i - start);
    start = i + 1;
  }
  const std::string_view rest = line.substr(start);
  fields[k] = rest.substr(0, rest.find(','));
  QuoteLine q;
  q.selected = StrToIntDef(fields[2], 0) == 11;
  if (!q.selected) return q;
  q.code = StrToIntDef(fields[1], 0);
  q.price = StrToIntDef(fields[7], 0);
  q.usable = q.code > 0 && q.price > 0;
  return q;
}

QuoteLines::QuoteLines(const std::filesystem::path& path) : QuoteLines(std::string(), path) {}

QuoteLines::QuoteLines(std::string bytes, const std::filesystem::path& path) : bytes_(std::move(bytes)) {
  if (bytes_.empty()) bytes_ = ReadFile(path);

  const std::string_view raw = bytes_;
  if (raw.starts_with("\xEF\xBB\xBF") || raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
    decoded_ = LoadLines(path);
    views_.assign(decoded_.begin(), decoded_.end());
    return;
  }
  const char* const text = raw.data();
  const char* const end = text + raw.size();
  const char* start = text;
  const char* lf = nullptr;  // the next LF at or after start, once searched; nullptr: none left
  bool searched = false;
  while (start < end) {
    // Lines mostly end in LF or CR LF: find the LF fast, then look for a CR before it.
    if (!searched || (lf && lf < start)) {
      lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
      searched = true;
    }
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(stop - start)));
    if (cr && cr + 1 != lf) {
      // A lone CR ends the line.
      views_.emplace_back(start, static_cast<size_t>(cr - start));
      start = cr + 1;
      continue;
    }
    views_.emplace_back(start, static_cast<size_t>((cr ? cr : stop) - start));
    if (!lf) break;
    start = lf + 1;
  }
}

}  // namespace torivane
