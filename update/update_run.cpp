#include "update/update_run.h"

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

enum class DayState { kNoData, kFailed, kCancelled, kData };

// Brings one day's quote file into the cache: fetches the archive unless it is cached, and
// unpacks its quote file unless that is cached.
DayState PrepareDay(const DayNames& names, bool isRunDate, QuoteClient& client,
                    const RunControl& control) {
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

  std::error_code sizeError;
  const auto quoteBytes = fs::file_size(names.quoteFile, sizeError);
  if (!sizeError && quoteBytes > static_cast<std::uintmax_t>(kMaxQuoteFileBytes)) {
    // No real day's quote file is that large: both files leave the cache.
    std::error_code ec;
    fs::remove(names.quoteFile, ec);
    fs::remove(names.archiveFile, ec);
    return DayState::kFailed;
  }
  if (GetFileSize(names.quoteFile) < 0) {
    const ExtractResult extracted =
        ExtractQuoteFile(names.archiveFile, names.fileStem + ".csv", names.quoteFile);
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
  if (ec) throw std::runtime_error(FileErrorText("データフォルダを作成できません", page, ec.message()));
  const FolderLock lock(UpdateLockPath(baseDir), "別のデータ更新が実行中です: " + page.string());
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
  int failedDays = 0;

  for (int offset = 0; offset < kUpdateCalendarDays; ++offset) {
    if (control.Cancelled()) return Cancelled();
    const std::chrono::year_month_day day{std::chrono::sys_days(runDate) - std::chrono::days(offset)};
    const std::string dateText = DateText(day);
    control.Report(UpdateProgressText(day));

    const DayNames names = MakeDayNames(baseDir, baseUrl, day);
    const DayState state = PrepareDay(names, offset == 0, client, control);
    if (state == DayState::kCancelled) return Cancelled();
    if (state == DayState::kFailed) ++failedDays;
    if (state != DayState::kData) continue;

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

  writer.Close();
  SaveLines(NewStore::Temp(store.tcode), StockListLines(stocks));
  SaveLines(NewStore::Temp(store.ldate), dateList);
  store.Commit(CommitRecordPath(baseDir));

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
