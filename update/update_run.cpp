#include "update/update_run.h"

#include <algorithm>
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

enum class DayState { kNoData, kNotFound, kFailed, kCancelled, kData };

struct DayResult {
  DayState state = DayState::kNoData;
  std::string cause;         // kFailed: why, in Japanese
  bool unreachable = false;  // kFailed: the server could not be reached
  bool provenSource = false; // a sound archive came from the server in this run
  bool asked = false;        // the server was asked for the archive
};

// Brings one day's quote file into the cache: fetches the archive unless it is cached, and
// unpacks its quote file unless that is cached. A past day the server has no archive for is
// kNotFound; whether that is remembered is the caller's decision. The run date's archive may
// simply not be out yet: its "not found" is kNoData and never remembered.
// `contents` receives the quote file's bytes when they were just extracted.
DayResult PrepareDay(const DayNames& names, bool isRunDate, QuoteClient& client,
                     const RunControl& control, std::string& contents) {
  contents.clear();
  bool fetched = false;
  int32_t archiveSize = GetFileSize(names.archiveFile);
  if (archiveSize < 0) {
    const FetchResult result = client.Fetch(names.archiveUrl, names.archiveFile, control);
    switch (result.status) {
      case FetchStatus::kOk:
        break;
      case FetchStatus::kNotFound: {
        DayResult none{isRunDate ? DayState::kNoData : DayState::kNotFound, {}};
        none.asked = true;
        return none;
      }
      case FetchStatus::kFailed: {
        DayResult failed{DayState::kFailed, result.detail};
        failed.unreachable = result.unreachable;
        failed.asked = true;
        return failed;
      }
      case FetchStatus::kCancelled:
        return {DayState::kCancelled, {}};
    }
    fetched = true;
    archiveSize = GetFileSize(names.archiveFile);
  }
  // From here on the server answered (when asked at all).
  auto answered = [fetched](DayResult day) {
    day.asked = fetched;
    return day;
  };
  if (archiveSize < kMinDataFileSize) return answered({DayState::kNoData, {}});

  if (GetFileSize(names.quoteFile) < 0) {
    const std::string entry = names.fileStem + ".csv";
    const ExtractResult extracted =
        ExtractQuoteFile(names.archiveFile, entry, names.quoteFile, kMaxQuoteFileBytes, &contents);
    if (extracted.status == ExtractStatus::kNoEntry) {
      return answered({DayState::kFailed, "書庫に " + entry + " がありません"});
    }
    if (extracted.status == ExtractStatus::kDamaged) {
      // Dropped from the cache, so the next run fetches it again.
      std::error_code ec;
      fs::remove(names.archiveFile, ec);
      std::string cause = "書庫が壊れています";
      if (!extracted.detail.empty()) cause += " (" + extracted.detail + ")";
      return answered({DayState::kFailed, cause});
    }
  }
  DayResult day{GetFileSize(names.quoteFile) < kMinDataFileSize ? DayState::kNoData : DayState::kData, {}};
  day.provenSource = fetched;
  return answered(day);
}

UpdateOutcome Cancelled() {
  UpdateOutcome outcome;
  outcome.result = UpdateResult::kCancelled;
  outcome.cancelled = true;
  outcome.statusText = LocalTimestampText() + " データ更新中止";
  outcome.message = "データ更新を中止しました";
  return outcome;
}

// The failed days, one a line ("yyyy/mm/dd  cause"), the first kListedFailedDays of them,
// then how many more.
std::string FailedDayLines(const std::vector<FailedDay>& failures) {
  std::string text;
  const size_t listed = std::min(failures.size(), static_cast<size_t>(kListedFailedDays));
  for (size_t i = 0; i < listed; ++i) text += "\n" + failures[i].date + "  " + failures[i].cause;
  if (failures.size() > listed) text += "\nほか " + std::to_string(failures.size() - listed) + " 日";
  return text;
}

// Status text and message of a finished run.
void DescribeOutcome(UpdateOutcome& outcome) {
  const std::string days = std::to_string(outcome.failedDays) + " 日分を取得できませんでした";
  const std::string source = "\n取得元: " + outcome.address;
  const std::string kept = "以前のデータはそのままです。";
  switch (outcome.result) {
    case UpdateResult::kDone:
      outcome.message = "データ更新完了";
      break;
    case UpdateResult::kDoneWithoutFailed:
      outcome.message = "データ更新完了\n" + days + "。取得できた日だけで更新しました。" +
                        FailedDayLines(outcome.failures) + source;
      break;
    case UpdateResult::kDaysFailed:
      outcome.message = "データを更新できませんでした。" + days + "。" + kept +
                        FailedDayLines(outcome.failures) + source;
      break;
    case UpdateResult::kNothingRead:
      outcome.message = "データを更新できませんでした。" + outcome.address +
                        " からデータを1日分も取得できませんでした。アドレスを確認してください。" + kept +
                        FailedDayLines(outcome.failures);
      break;
    case UpdateResult::kUnreachable:
      outcome.message = "データを更新できませんでした。サーバー " + outcome.address + " に接続できません (" +
                        std::to_string(kUnreachableDaysToStop) + " 日続けて通信できなかったため中断しました)。" +
                        kept + FailedDayLines(outcome.failures);
      break;
    case UpdateResult::kCancelled:
      break;
  }
  outcome.statusText = LocalTimestampText() + (outcome.storeReplaced ? " データ更新完了" : " データ更新失敗");
}

}  // namespace

std::string UpdateProgressText(std::chrono::year_month_day day) {
  return DateText(day) + " データ更新中。。";
}

UpdateOutcome RunUpdate(const fs::path& baseDir, const std::string& quoteUrl,
                        std::chrono::year_month_day runDate, QuoteClient& client,
                        const RunControl& control, bool allowMissingDays) {
  if (!runDate.ok()) throw std::runtime_error("更新する日付が正しくありません");
  const fs::path page = PageDir(baseDir);
  std::error_code ec;
  fs::create_directories(page, ec);
  if (ec) throw std::runtime_error("フォルダ " + page.string() + " を作成できません (" + ec.message() + ")");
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
  UpdateOutcome outcome;
  outcome.address = baseUrl;
  // Past days the server said it has no archive for: remembered in the cache only once a
  // sound archive from the same address shows that the address is right.
  std::vector<fs::path> notFoundDays;
  bool sourceProven = false;
  int unreachableInARow = 0;

  for (int offset = 0; offset < kUpdateCalendarDays; ++offset) {
    if (control.Cancelled()) return Cancelled();
    const std::chrono::year_month_day day{std::chrono::sys_days(runDate) - std::chrono::days(offset)};
    const std::string dateText = DateText(day);
    control.Report(UpdateProgressText(day));

    const DayNames names = MakeDayNames(baseDir, baseUrl, day);
    const DayResult result = PrepareDay(names, offset == 0, client, control, extracted);
    if (result.state == DayState::kCancelled) return Cancelled();
    // Only days that asked the server count; cached days say nothing about the network.
    if (result.asked && !result.unreachable) unreachableInARow = 0;
    if (result.state == DayState::kFailed) {
      outcome.failures.push_back({dateText, result.cause});
      if (result.unreachable && ++unreachableInARow >= kUnreachableDaysToStop) {
        outcome.result = UpdateResult::kUnreachable;
        break;
      }
    }
    if (result.state == DayState::kNotFound) notFoundDays.push_back(names.archiveFile);
    if (result.provenSource) sourceProven = true;
    if (sourceProven) {
      for (const fs::path& file : notFoundDays) std::ofstream marker(file, std::ios::binary);
      notFoundDays.clear();
    }
    if (result.state != DayState::kData) continue;
    ++outcome.daysRead;

    if (stocks.empty()) {
      // The stock list keeps the texts of fields 1 and 3, so this day's file is decoded whole.
      for (const std::string& line : LoadLines(names.quoteFile)) {
        if (!ReadQuoteLine(line).selected) continue;
        stocks.push_back({GetCsvField(line, 1), GetCsvField(line, 3)});
      }
      if (stocks.size() > static_cast<size_t>(kMaxStocks)) {
        throw std::runtime_error(dateText + " の株価ファイルには " + std::to_string(stocks.size()) +
                                 " 銘柄あります。保存できるのは " + std::to_string(kMaxStocks) +
                                 " 銘柄までです");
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

  outcome.failedDays = static_cast<int>(outcome.failures.size());
  if (outcome.result != UpdateResult::kUnreachable) {
    if (outcome.daysRead == 0) {
      outcome.result = UpdateResult::kNothingRead;
    } else if (outcome.failedDays > 0) {
      outcome.result = allowMissingDays ? UpdateResult::kDoneWithoutFailed : UpdateResult::kDaysFailed;
    }
  }
  if (outcome.result == UpdateResult::kDone || outcome.result == UpdateResult::kDoneWithoutFailed) {
    writer.Close();
    SaveLines(NewStore::Temp(store.tcode), StockListLines(stocks));
    SaveLines(NewStore::Temp(store.ldate), dateList);
    store.Commit();
    outcome.storeReplaced = true;
  }
  DescribeOutcome(outcome);
  return outcome;
}

}  // namespace torivane
