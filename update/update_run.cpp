#include "update/update_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock_text.h"
#include "base/file_io.h"
#include "base/record.h"
#include "base/textfile.h"
#include "store/stock_list.h"
#include "store/store_files.h"
#include "store/store_stamp.h"
#include "update/quote_archive.h"
#include "update/quote_fetcher.h"
#include "update/quote_url.h"
#include "update/update_day.h"

namespace torivane {

namespace {

namespace fs = std::filesystem;

// The new store files beside the old ones; removed again unless committed.
struct NewStore {
  explicit NewStore(const fs::path& baseDir)
      : stock(StockDatPath(baseDir)),
        tcode(TcodePath(baseDir)),
        ldate(LdatePath(baseDir)),
        stamp(StampPath(baseDir)) {}
  ~NewStore() {
    if (committed) return;
    std::error_code ec;
    for (const fs::path* p : {&stock, &tcode, &ldate, &stamp}) fs::remove(Temp(*p), ec);
  }
  static fs::path Temp(const fs::path& p) { return NewPathOf(p); }
  // The stamp goes with the three files, so readers can tell one store from the next.
  void Commit(const fs::path& record) {
    CommitNewFiles(record, {stock, tcode, ldate, stamp});
    committed = true;
  }

  fs::path stock, tcode, ldate, stamp;
  bool committed = false;
};

// Quote lines read between two looks at the cancel flag.
constexpr int kLinesPerCancelPoll = 8192;

// The stock list's codes, looked up by a quote line's code: the first list position at or
// after the match position that has the code, else the first one from the start (the
// stock list's duplicates). Quote files list the stocks in the stock list's order, so the
// match position itself is tried first; any other code costs a binary search, whatever the
// list's length.
class CodeIndex {
 public:
  CodeIndex() = default;
  explicit CodeIndex(std::vector<int32_t> listCodes) : listCodes_(std::move(listCodes)) {
    for (size_t i = 0; i < listCodes_.size(); ++i)
      byCode_.emplace_back(listCodes_[i], static_cast<int>(i));
    std::sort(byCode_.begin(), byCode_.end());
  }
  // The list position for `code` (see above), or -1 when it is not listed.
  int Find(int32_t code, int matchPos) const {
    if (static_cast<size_t>(matchPos) < listCodes_.size() && listCodes_[matchPos] == code)
      return matchPos;
    const auto first = std::lower_bound(byCode_.begin(), byCode_.end(), std::pair{code, 0});
    if (first == byCode_.end() || first->first != code) return -1;
    const auto atOrAfter = std::lower_bound(first, byCode_.end(), std::pair{code, matchPos});
    if (atOrAfter != byCode_.end() && atOrAfter->first == code) return atOrAfter->second;
    return first->second;
  }

 private:
  std::vector<int32_t> listCodes_;
  std::vector<std::pair<int32_t, int>> byCode_;  // (code, list position), sorted
};

// The new store, built one day at a time beside the old one. ReadQuotes reads a day's quote
// lines (and, while no day has given the stock list yet, the stock list); AppendDay adds the
// day last read to the store. The old store is replaced only by Commit; without it the new
// files are removed.
class StoreBuilder {
 public:
  explicit StoreBuilder(const fs::path& baseDir)
      : baseDir_(baseDir), files_(baseDir), writer_(NewStore::Temp(files_.stock)) {}

  // Reads the day's quote lines, a line at a time (from `bytes`, the quote file's bytes when
  // they were kept in memory, else from the file: memory follows the stocks kept, not the
  // lines); returns why the lines are not the day's, or empty text. Empty text too when the
  // cancel flag was seen in the middle of the file.
  std::string ReadQuotes(const RunDay& day, std::optional<std::string> bytes,
                         const RunControl& control) {
    const auto openLines = [&](bool last) {
      if (!bytes) return LineReader(day.names.quoteFile);
      return last ? LineReader(day.names.quoteFile, std::move(*bytes))
                  : LineReader(day.names.quoteFile, *bytes);
    };
    const bool inMemory = bytes.has_value();
    QuoteDateCheck dates(day.date);
    std::string_view line;
    const bool firstDay = stocks_.empty();
    if (firstDay) {
      // The stock list keeps the texts of fields 1 and 3 of the selected lines.
      dayStocks_.clear();
      LineReader reader = openLines(false);
      while (reader.Next(line)) {
        const QuoteLine quote = ReadQuoteLine(line);
        if (!quote.selected) continue;
        if (!dates.Check(quote)) return dates.Problem();
        if (dayStocks_.size() == static_cast<size_t>(kMaxStocks)) {
          throw std::runtime_error(day.dateText + " の相場ファイルの銘柄数が上限の " +
                                   std::to_string(kMaxStocks) + " を超えています");
        }
        dayStocks_.push_back(
            {reader.Text(GetCsvField(line, 1)), reader.Text(GetCsvField(line, 3)), {}, true});
      }
      std::vector<int32_t> listCodes;
      for (const StockEntry& entry : dayStocks_) listCodes.push_back(StrToIntDef(entry.code, 0));
      dayCodes_ = CodeIndex(std::move(listCodes));
    }
    const CodeIndex& index = firstDay ? dayCodes_ : codes_;
    const auto dayIndex = static_cast<int16_t>(dateList_.size());
    int matchPos = 0;
    block_.clear();
    LineReader reader = openLines(true);
    // Bytes read in memory go back to be used for a later day.
    struct GiveBack {
      LineReader& reader;
      bool inMemory;
      ~GiveBack() {
        if (inMemory) ReturnQuoteBuffer(reader.TakeBytes());
      }
    } giveBack{reader, inMemory};
    for (int lines = 1; reader.Next(line); ++lines) {
      // A large quote file takes a while even at this pace: a cancel is seen within it.
      if (lines % kLinesPerCancelPoll == 0 && control.Cancelled()) return std::string();
      const QuoteLine quote = ReadQuoteLine(line);
      if (!quote.usable) continue;
      if (!dates.Check(quote)) {
        block_.clear();
        return dates.Problem();
      }
      const int found = index.Find(quote.code, matchPos);
      if (found < 0) continue;
      block_.push_back({static_cast<int16_t>(found), dayIndex, quote.price});
      matchPos = found + 1;
    }
    return std::string();
  }

  // Adds the day whose lines ReadQuotes read last (and its stock list, when it is the first).
  void AppendDay(const RunDay& day) {
    if (stocks_.empty()) {
      stocks_ = std::move(dayStocks_);
      codes_ = std::move(dayCodes_);
    }
    if (!block_.empty()) writer_.WriteDayBlock(block_);
    dateList_.push_back(day.dateText);
  }

  // Writes the stock list, the day list and the stamp beside the old store, and puts the new
  // store in its place.
  void Commit() {
    writer_.Close();
    SaveLines(NewStore::Temp(files_.tcode), StockListLines(stocks_));
    SaveLines(NewStore::Temp(files_.ldate), dateList_);
    SaveStoreStamp(NewStore::Temp(files_.stamp),
                   NextStoreStamp(baseDir_, writer_.bytes(), writer_.crc()));
    files_.Commit(CommitRecordPath(baseDir_));
  }

  // The days appended, newest first ("yyyy/mm/dd").
  const Lines& dateList() const { return dateList_; }

 private:
  fs::path baseDir_;
  NewStore files_;
  RecordWriter writer_;
  StockList stocks_;  // the store's stock list, from the first day read
  CodeIndex codes_;
  Lines dateList_;
  std::vector<PriceRecord> block_;  // the records of the day last read
  // The stock list of the day last read, while stocks_ is empty.
  StockList dayStocks_;
  CodeIndex dayCodes_;
};

// Reads the lines of a day found to hold data into `builder`, making sure they are the day's.
// A cached archive of another day (left by an earlier version, which never looked at the
// dates) goes, and the server is asked again; lines of another day from the server fail the
// day and are never cached nor stored, so the next run asks again. kCancelled when the
// cancel flag was seen.
DayResult ReadDay(const RunDay& day, DayResult result, QuoteFetcher& fetcher, StoreBuilder& builder,
                  const RunControl& control) {
  std::string wrongDay = builder.ReadQuotes(day, std::move(result.quoteBytes), control);
  if (!wrongDay.empty() && !result.asked) {
    RemoveDayFiles(day.names);
    result = FetchDay(day.names, day.plan, fetcher);
    if (result.state == DayState::kCancelled) return result;
    wrongDay = result.state == DayState::kData
                   ? builder.ReadQuotes(day, std::move(result.quoteBytes), control)
                   : std::string();
  }
  if (!wrongDay.empty()) {
    RemoveDayFiles(day.names);
    const bool asked = result.asked;
    result = DayFailed(std::move(wrongDay), asked);
  }
  if (control.Cancelled()) return {DayState::kCancelled, {}};
  return result;
}

// Past days the server said it has no archive for: remembered in the cache (kNoDataMarker)
// only once a sound archive from the same address shows that the address is right.
class NotFoundMarkers {
 public:
  void Note(const RunDay& day, const DayResult& result) {
    if (result.state == DayState::kNotFound) pending_.push_back(day.names.archiveFile);
    if (result.provenSource) sourceProven_ = true;
    if (!sourceProven_) return;
    for (const fs::path& file : pending_)
      WriteFileReplacing(file, kNoDataMarker, Durability::kUnflushed);
    pending_.clear();
  }

 private:
  std::vector<fs::path> pending_;
  bool sourceProven_ = false;
};

// Counts the days in a row the server failed; only days that asked it count, cached days
// say nothing about it.
class ServerFailures {
 public:
  void Note(const DayResult& result) {
    if (result.asked) inARow_ = result.serverFailed ? inARow_ + 1 : 0;
  }
  bool TooMany() const { return inARow_ >= kUnreachableDaysToStop; }

 private:
  int inARow_ = 0;
};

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

// The cause every failed day shares: the whole cause, else the system's text in the last
// parentheses (the file names of "cannot write" differ from day to day, "No space left on
// device" does not); empty when the days failed for different reasons, or none failed.
std::string CommonCause(const std::vector<FailedDay>& failures) {
  const auto systemPart = [](const std::string& cause) {
    if (!cause.ends_with(")")) return std::string();
    const size_t open = cause.rfind(" (");
    return open == std::string::npos ? std::string()
                                     : cause.substr(open + 2, cause.size() - open - 3);
  };
  if (failures.empty()) return {};
  const bool sameCause = std::all_of(failures.begin(), failures.end(), [&](const FailedDay& f) {
    return f.cause == failures.front().cause;
  });
  if (sameCause) return failures.front().cause;
  const std::string first = systemPart(failures.front().cause);
  if (first.empty()) return {};
  const bool sameSystemText =
      std::all_of(failures.begin(), failures.end(),
                  [&](const FailedDay& f) { return systemPart(f.cause) == first; });
  return sameSystemText ? first : std::string();
}

// The newest day of the store in `baseDir` ("yyyy/mm/dd"), or empty text when there is no
// store or its day list cannot be read.
std::string NewestStoredDay(const fs::path& baseDir) {
  try {
    const std::optional<std::string> text = ReadFileIfExists(LdatePath(baseDir));
    if (!text) return {};
    const std::string first = text->substr(0, text->find_first_of("\r\n"));
    return ReadDateText(first) ? first : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// The end of a run that replaced the store: new trading days, the newest one, and the
// weekdays after it up to the run date that had no data yet.
std::string RunSummary(int newDays, const Lines& dateList, std::chrono::year_month_day runDate) {
  std::string text = newDays > 0 ? "新しい取引日: " + std::to_string(newDays) + " 日。"
                                 : std::string("新しい取引日はありませんでした。");
  if (dateList.empty()) return text + "保存データに取引日がありません。";
  text += "最新の取引日: " + dateList.front() + "。";
  std::string missing;
  for (int offset = kRecheckedNotFoundDays - 1; offset >= 0; --offset) {
    const std::chrono::year_month_day day = DayBefore(runDate, offset);
    const std::chrono::weekday weekday{std::chrono::sys_days(day)};
    if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday) continue;
    const std::string dayText = DateText(day);
    if (dayText <= dateList.front()) continue;
    missing += (missing.empty() ? "" : "、") + dayText;
  }
  if (!missing.empty()) text += "まだデータのない平日: " + missing + "。";
  return text;
}

// The result of a run that went through all its days (one stopped early keeps its own): the
// store is replaced when a day was read and none failed, or despite failed days when the
// caller allows it.
void SettleResult(UpdateOutcome& outcome, bool allowMissingDays) {
  if (outcome.result == UpdateResult::kUnreachable || outcome.result == UpdateResult::kLoginRefused)
    return;
  if (outcome.daysRead == 0) {
    outcome.result = UpdateResult::kNothingRead;
  } else if (outcome.FailedDays() > 0) {
    outcome.result =
        allowMissingDays ? UpdateResult::kDoneWithoutFailed : UpdateResult::kDaysFailed;
  }
}

// Status text and message of a finished run. `hadStore`: a store was there before the run
// (only then is there earlier data that stays as it was).
void DescribeOutcome(UpdateOutcome& outcome, bool hadStore) {
  const std::string days = std::to_string(outcome.FailedDays()) + " 日分を取得できませんでした";
  const std::string source = "\n取得元: " + outcome.address;
  const std::string kept = hadStore ? "以前のデータはそのままです。" : "";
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
      if (const std::string common = CommonCause(outcome.failures); !common.empty()) {
        // Every day failed the same way (a full disk, a folder that cannot be written): that
        // is the cause, not the address.
        outcome.message =
            "データを更新できませんでした。" + outcome.address +
            " からデータを1日分も取得できませんでした。どの日も同じ原因です: " + common + "。" +
            kept + FailedDayLines(outcome.failures);
      } else {
        outcome.message = "データを更新できませんでした。" + outcome.address +
                          " からデータを1日分も取得できませんでした。アドレスを確認してください。" +
                          kept + FailedDayLines(outcome.failures);
      }
      break;
    case UpdateResult::kUnreachable:
      outcome.message = "データを更新できませんでした。サーバー " + outcome.address + " から " +
                        std::to_string(kUnreachableDaysToStop) +
                        " 日続けて取得できなかったため中断しました。" + kept +
                        FailedDayLines(outcome.failures);
      break;
    case UpdateResult::kLoginRefused:
      outcome.message = "データを更新できませんでした。サーバー " + outcome.address +
                        " がログインを拒否したため中断しました。データ取得先のユーザー名と"
                        "パスワードを確認してください。" +
                        kept + FailedDayLines(outcome.failures);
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
  const FolderLock lock = PrepareDataFolder(baseDir);
  // Whether there is earlier data that a failed run leaves as it was, and its newest day.
  const bool hadStore = LookAt(StockDatPath(baseDir)).kind == EntryKind::kRegular;
  const std::string oldNewest = NewestStoredDay(baseDir);
  std::string baseUrl = quoteUrl;
  if (baseUrl.empty() || baseUrl.back() != '/') baseUrl += '/';

  StoreBuilder builder(baseDir);
  UpdateOutcome outcome;
  outcome.address = UrlForDisplay(baseUrl);
  const std::vector<RunDay> days = PlanRunDays(baseDir, baseUrl, runDate);
  // Only the day loop asks the server, in day order; the fetcher has the next days' archives
  // on their way meanwhile (as the client's settings allow).
  QuoteFetcher fetcher(client, PlanFetches(days), control);
  // A server that does not answer: said in the progress, once a second, after a few seconds.
  int currentOffset = 0;
  fetcher.SetWaitingReport([&](int seconds) {
    control.Report(currentOffset, kUpdateCalendarDays,
                   days[static_cast<size_t>(currentOffset)].dateText +
                       " サーバーの応答を待っています (" + std::to_string(seconds) + " 秒)");
  });
  CacheReadAhead cache(days, std::thread::hardware_concurrency());
  NotFoundMarkers notFound;
  ServerFailures serverFailures;

  for (const RunDay& day : days) {
    if (control.Cancelled()) return Cancelled();
    control.Report(day.offset, kUpdateCalendarDays, UpdateProgressText(day.date));
    currentOffset = day.offset;

    DayResult result = cache.Take(day);
    if (result.state == DayState::kAskServer) result = FetchDay(day.names, day.plan, fetcher);
    if (result.state == DayState::kData)
      result = ReadDay(day, std::move(result), fetcher, builder, control);
    if (result.state == DayState::kCancelled) return Cancelled();
    if (result.state == DayState::kFailed) outcome.failures.push_back({day.dateText, result.cause});
    if (result.loginRefused) {
      // Every other day would be refused the same way: not one more request.
      outcome.result = UpdateResult::kLoginRefused;
      break;
    }
    serverFailures.Note(result);
    if (serverFailures.TooMany()) {
      outcome.result = UpdateResult::kUnreachable;
      break;
    }
    notFound.Note(day, result);
    if (result.state != DayState::kData) continue;
    ++outcome.daysRead;
    builder.AppendDay(day);
  }
  if (control.Cancelled()) return Cancelled();
  control.Report(kUpdateCalendarDays, kUpdateCalendarDays);

  SettleResult(outcome, allowMissingDays);
  if (outcome.StoreReplaced()) {
    builder.Commit();
    const Lines& dateList = builder.dateList();
    outcome.newTradingDays = static_cast<int>(std::count_if(
        dateList.begin(), dateList.end(), [&](const std::string& d) { return d > oldNewest; }));
    outcome.summary = RunSummary(outcome.newTradingDays, dateList, runDate);
  }
  DescribeOutcome(outcome, hadStore);
  return outcome;
}

}  // namespace torivane
