#include "update/update_run.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "base/clock_text.h"
#include "base/file_io.h"
#include "base/record.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "update/quote_archive.h"

namespace torivane {

namespace {

namespace fs = std::filesystem;

// The new store files beside the old ones; removed again unless committed.
struct NewStore {
  explicit NewStore(const fs::path& baseDir)
      : stock(StockDatPath(baseDir)), tcode(TcodePath(baseDir)), ldate(LdatePath(baseDir)) {}
  ~NewStore() {
    if (committed) return;
    std::error_code ec;
    for (const fs::path* p : {&stock, &tcode, &ldate}) fs::remove(Temp(*p), ec);
  }
  static fs::path Temp(const fs::path& p) { return NewPathOf(p); }
  void Commit(const fs::path& record) {
    CommitNewFiles(record, {stock, tcode, ldate});
    committed = true;
  }

  fs::path stock, tcode, ldate;
  bool committed = false;
};

enum class DayState { kNoData, kNotFound, kFailed, kCancelled, kData };

struct DayResult {
  DayState state = DayState::kNoData;
  std::string cause;          // kFailed: why, in Japanese
  bool unreachable = false;   // kFailed: the server could not be reached
  bool provenSource = false;  // a sound archive came from the server in this run
  bool asked = false;         // the server was asked for the archive
};

// Brings one day's quote file into the cache: fetches the archive unless it is cached, and
// unpacks its quote file unless that is cached. A past day the server has no archive for is
// kNotFound; whether that is remembered is the caller's decision. The run date's archive may
// simply not be out yet: its "not found" is kNoData and never remembered.
DayResult PrepareDay(const DayNames& names, bool isRunDate, QuoteClient& client,
                     const RunControl& control) {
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

  std::error_code sizeError;
  const auto quoteBytes = fs::file_size(names.quoteFile, sizeError);
  if (!sizeError && quoteBytes > static_cast<std::uintmax_t>(kMaxQuoteFileBytes)) {
    // No real day's quote file is that large: both files leave the cache.
    std::error_code ec;
    fs::remove(names.quoteFile, ec);
    fs::remove(names.archiveFile, ec);
    return answered({DayState::kFailed, "株価ファイルが上限の " +
                                            std::to_string(kMaxQuoteFileBytes >> 20) +
                                            " MiB を超えています"});
  }
  if (GetFileSize(names.quoteFile) < 0) {
    const std::string entry = names.fileStem + ".csv";
    const ExtractResult extracted = ExtractQuoteFile(names.archiveFile, entry, names.quoteFile);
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
  DayResult day{
      GetFileSize(names.quoteFile) < kMinDataFileSize ? DayState::kNoData : DayState::kData, {}};
  day.provenSource = fetched;
  return answered(day);
}

UpdateOutcome Cancelled() {
  UpdateOutcome outcome;
  outcome.result = UpdateResult::kCancelled;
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
  if (failures.size() > listed)
    text += "\nほか " + std::to_string(failures.size() - listed) + " 日";
  return text;
}

// Status text and message of a finished run.
void DescribeOutcome(UpdateOutcome& outcome) {
  const std::string days = std::to_string(outcome.FailedDays()) + " 日分を取得できませんでした";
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
                        " からデータを1日分も取得できませんでした。アドレスを確認してください。" +
                        kept + FailedDayLines(outcome.failures);
      break;
    case UpdateResult::kUnreachable:
      outcome.message = "データを更新できませんでした。サーバー " + outcome.address +
                        " に接続できません (" + std::to_string(kUnreachableDaysToStop) +
                        " 日続けて通信できなかったため中断しました)。" + kept +
                        FailedDayLines(outcome.failures);
      break;
    case UpdateResult::kCancelled:
      break;
  }
  outcome.statusText =
      LocalTimestampText() + (outcome.StoreReplaced() ? " データ更新完了" : " データ更新失敗");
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
  if (ec)
    throw std::runtime_error(FileErrorText("データフォルダを作成できません", page, ec.message()));
  const FolderLock lock(UpdateLockPath(baseDir), "別のデータ更新が実行中です: " + page.string());
  // The archives and quote files this run puts into the cache reach the disk together when
  // it ends, however it ends: one flush instead of two a day. (The new store files are
  // flushed on their own before they replace the old ones.)
  struct CacheFlush {
    fs::path page;
    ~CacheFlush() { SyncFileSystem(page); }
  } cacheFlush{page};
  // What a killed run left: a half-done replacement of the store files is rolled back, and
  // new store files never committed, with the old versions kept while committing, go.
  RecoverCommit(CommitRecordPath(baseDir));
  RemoveFilesIf(page, [](const std::string& name) {
    return name.ends_with(".new") || name.ends_with(".old") || name.starts_with("commit.rec.tmp-");
  });
  std::string baseUrl = quoteUrl;
  if (baseUrl.empty() || baseUrl.back() != '/') baseUrl += '/';

  NewStore store(baseDir);
  RecordWriter writer(NewStore::Temp(store.stock));
  StockList stocks;
  Lines dateList;
  std::vector<int32_t> listCodes;  // each stock's code as the quote lines' integer reading
  std::vector<PriceRecord> block;
  UpdateOutcome outcome;
  outcome.address = baseUrl;
  // Past days the server said it has no archive for: remembered in the cache only once a
  // sound archive from the same address shows that the address is right.
  std::vector<fs::path> notFoundDays;
  bool sourceProven = false;
  int unreachableInARow = 0;

  for (int offset = 0; offset < kUpdateCalendarDays; ++offset) {
    if (control.Cancelled()) return Cancelled();
    const std::chrono::year_month_day day{std::chrono::sys_days(runDate) -
                                          std::chrono::days(offset)};
    const std::string dateText = DateText(day);
    control.Report(offset, kUpdateCalendarDays, UpdateProgressText(day));

    const DayNames names = MakeDayNames(baseDir, baseUrl, day);
    const DayResult result = PrepareDay(names, offset == 0, client, control);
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

    // Quote files are read a line at a time: memory follows the stocks kept, not the lines.
    std::string_view line;
    if (stocks.empty()) {
      // The stock list keeps the texts of fields 1 and 3 of the selected lines.
      LineReader reader(names.quoteFile);
      while (reader.Next(line)) {
        if (!ReadQuoteLine(line).selected) continue;
        if (stocks.size() == static_cast<size_t>(kMaxStocks)) {
          throw std::runtime_error(dateText + " の相場ファイルの銘柄数が上限の " +
                                   std::to_string(kMaxStocks) + " を超えています");
        }
        stocks.push_back({reader.Text(GetCsvField(line, 1)), reader.Text(GetCsvField(line, 3))});
      }
      listCodes.clear();
      for (const StockEntry& entry : stocks) listCodes.push_back(StrToIntDef(entry.code, 0));
    }

    const auto dayIndex = static_cast<int16_t>(dateList.size());
    const int stockCount = static_cast<int>(listCodes.size());
    int matchPos = 0;
    block.clear();
    LineReader reader(names.quoteFile);
    while (reader.Next(line)) {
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
  control.Report(kUpdateCalendarDays, kUpdateCalendarDays);

  if (outcome.result != UpdateResult::kUnreachable) {
    if (outcome.daysRead == 0) {
      outcome.result = UpdateResult::kNothingRead;
    } else if (outcome.FailedDays() > 0) {
      outcome.result =
          allowMissingDays ? UpdateResult::kDoneWithoutFailed : UpdateResult::kDaysFailed;
    }
  }
  if (outcome.StoreReplaced()) {
    writer.Close();
    SaveLines(NewStore::Temp(store.tcode), StockListLines(stocks));
    SaveLines(NewStore::Temp(store.ldate), dateList);
    store.Commit(CommitRecordPath(baseDir));
  }
  DescribeOutcome(outcome);
  return outcome;
}

}  // namespace torivane
