#include "update/update_run.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "base/clock_text.h"
#include "base/record.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "update/quote_archive.h"

namespace torivane {

namespace {

namespace fs = std::filesystem;

// Keeps other update runs off the data folder while this one works on it.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& page) {
#ifndef _WIN32
    const fs::path path = page / "update.lock";
    fd_ = ::open(path.string().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create " + path.string());
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw std::runtime_error("another data update is running on " + page.string());
    }
#else
    (void)page;
#endif
  }
  ~FolderLock() {
#ifndef _WIN32
    ::close(fd_);  // releases the lock
#endif
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Flushes a new file to disk, so a rename made afterwards never exposes a file whose content
// is still in flight.
void SyncFile(const fs::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.string().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw std::runtime_error("cannot write " + path.string() + " to disk");
#else
  (void)path;
#endif
}

// Makes the renames in a folder durable; a folder that cannot be flushed is no reason to fail.
void SyncFolder(const fs::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.string().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)path;
#endif
}

// The new store files beside the old ones; removed again unless committed.
struct NewStore {
  explicit NewStore(const fs::path& baseDir)
      : stock(StockDatPath(baseDir)), tcode(TcodePath(baseDir)), ldate(LdatePath(baseDir)) {}
  ~NewStore() {
    if (committed) return;
    std::error_code ec;
    for (const fs::path* p : {&stock, &tcode, &ldate}) fs::remove(Temp(*p), ec);
  }
  static fs::path Temp(const fs::path& p) {
    fs::path t = p;
    t += ".new";
    return t;
  }
  void Commit() {
    for (const fs::path* p : {&stock, &tcode, &ldate}) SyncFile(Temp(*p));
    for (const fs::path* p : {&stock, &tcode, &ldate}) {
      std::error_code ec;
      fs::rename(Temp(*p), *p, ec);
      if (ec) throw std::runtime_error("cannot replace " + p->string() + ": " + ec.message());
    }
    committed = true;
    SyncFolder(stock.parent_path());
  }

  fs::path stock, tcode, ldate;
  bool committed = false;
};

enum class DayState { kNoData, kFailed, kCancelled, kData };

// Brings one day's quote file into the cache: fetches the archive unless it is cached, and
// unpacks its quote file unless that is cached.
// `contents` receives the quote file's bytes when they were just extracted.
DayState PrepareDay(const DayNames& names, bool isRunDate, QuoteClient& client,
                    const RunControl& control, std::string& contents) {
  contents.clear();
  int32_t archiveSize = GetFileSize(names.archiveFile);
  if (archiveSize < 0) {
    const FetchResult fetched = client.Fetch(names.archiveUrl, names.archiveFile, control);
    switch (fetched.status) {
      case FetchStatus::kOk:
        break;
      case FetchStatus::kNotFound:
        // A past day the server has no archive for stays without data: an empty archive
        // file says so to later runs. The run date's archive may simply not be out yet.
        if (!isRunDate) std::ofstream marker(names.archiveFile, std::ios::binary);
        return DayState::kNoData;
      case FetchStatus::kFailed:
        return DayState::kFailed;
      case FetchStatus::kCancelled:
        return DayState::kCancelled;
    }
    archiveSize = GetFileSize(names.archiveFile);
  }
  if (archiveSize < kMinDataFileSize) return DayState::kNoData;

  if (GetFileSize(names.quoteFile) < 0) {
    const ExtractResult extracted =
        ExtractQuoteFile(names.archiveFile, names.fileStem + ".csv", names.quoteFile,
                         kMaxQuoteFileBytes, &contents);
    if (extracted.status == ExtractStatus::kNoEntry) return DayState::kFailed;
    if (extracted.status == ExtractStatus::kDamaged) {
      // Dropped from the cache, so the next run fetches it again.
      std::error_code ec;
      fs::remove(names.archiveFile, ec);
      return DayState::kFailed;
    }
  }
  return GetFileSize(names.quoteFile) < kMinDataFileSize ? DayState::kNoData : DayState::kData;
}

UpdateOutcome Cancelled() {
  UpdateOutcome outcome;
  outcome.cancelled = true;
  outcome.statusText = LocalTimestampText() + " データ更新中止";
  outcome.message = "データ更新を中止しました";
  return outcome;
}

}  // namespace

std::string UpdateProgressText(std::chrono::year_month_day day) {
  return DateText(day) + " データ更新中。。";
}

UpdateOutcome RunUpdate(const fs::path& baseDir, const std::string& quoteUrl,
                        std::chrono::year_month_day runDate, QuoteClient& client,
                        const RunControl& control) {
  if (!runDate.ok()) throw std::runtime_error("the run date is not a valid date");
  const fs::path page = PageDir(baseDir);
  std::error_code ec;
  fs::create_directories(page, ec);
  if (ec) throw std::runtime_error("cannot create the folder " + page.string() + ": " + ec.message());
  FolderLock lock(page);
  std::string baseUrl = quoteUrl;
  if (baseUrl.empty() || baseUrl.back() != '/') baseUrl += '/';

  NewStore store(baseDir);
  RecordWriter writer(NewStore::Temp(store.stock));
  StockList stocks;
  Lines dateList;
  std::vector<int32_t> listCodes;  // each stock's code as the quote lines' integer reading
  std::vector<PriceRecord> block;
  std::string extracted;
  int failedDays = 0;

  for (int offset = 0; offset < kUpdateCalendarDays; ++offset) {
    if (control.Cancelled()) return Cancelled();
    const std::chrono::year_month_day day{std::chrono::sys_days(runDate) - std::chrono::days(offset)};
    const std::string dateText = DateText(day);
    control.Report(UpdateProgressText(day));
    control.ReportFraction(offset, kUpdateCalendarDays);

    const DayNames names = MakeDayNames(baseDir, baseUrl, day);
    const DayState state = PrepareDay(names, offset == 0, client, control, extracted);
    if (state == DayState::kCancelled) return Cancelled();
    if (state == DayState::kFailed) ++failedDays;
    if (state != DayState::kData) continue;

    if (stocks.empty()) {
      // The stock list keeps the texts of fields 1 and 3, so this day's file is decoded whole.
      for (const std::string& line : LoadLines(names.quoteFile)) {
        if (!ReadQuoteLine(line).selected) continue;
        stocks.push_back({GetCsvField(line, 1), GetCsvField(line, 3)});
      }
      if (stocks.size() > static_cast<size_t>(kMaxStocks)) {
        throw std::runtime_error("the quote file of " + dateText + " lists " +
                                 std::to_string(stocks.size()) +
                                 " stocks; the store holds at most " +
                                 std::to_string(kMaxStocks));
      }
      listCodes.clear();
      for (const StockEntry& entry : stocks) listCodes.push_back(StrToIntDef(entry.code, 0));
    }

    const auto dayIndex = static_cast<int16_t>(dateList.size());
    const int stockCount = static_cast<int>(listCodes.size());
    int matchPos = 0;
    block.clear();
    const QuoteLines quoteLines(std::move(extracted), names.quoteFile);
    for (const std::string_view line : quoteLines.lines()) {
      const QuoteLine quote = ReadQuoteLine(line);
      if (!quote.usable) continue;
      // The first match at or after the match position, else the first from the start.
      int found = -1;
      for (int i = matchPos; i < stockCount && found < 0; ++i) {
        if (listCodes[i] == quote.code) found = i;
      }
      for (int i = 0; i < matchPos && found < 0; ++i) {
        if (listCodes[i] == quote.code) found = i;
      }
      if (found < 0) continue;
      block.push_back({static_cast<int16_t>(found), dayIndex, quote.price});
      matchPos = found + 1;
    }
    if (!block.empty()) writer.WriteDayBlock(block);
    dateList.push_back(dateText);
  }
  if (control.Cancelled()) return Cancelled();
  control.ReportFraction(kUpdateCalendarDays, kUpdateCalendarDays);

  writer.Close();
  SaveLines(NewStore::Temp(store.tcode), StockListLines(stocks));
  SaveLines(NewStore::Temp(store.ldate), dateList);
  store.Commit();

  UpdateOutcome outcome;
  outcome.failedDays = failedDays;
  outcome.statusText = LocalTimestampText() + " データ更新完了";
  outcome.message = "データ更新完了";
  if (failedDays > 0) {
    outcome.message += "\n" + std::to_string(failedDays) +
                       " 日分のデータを取得または読み込みできませんでした。次回の更新で再び試みます。";
  }
  return outcome;
}

}  // namespace torivane
