#include "update/update_day.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/clock_text.h"
#include "store/store_files.h"
#include "update/update_run.h"

namespace torivane {

namespace {

namespace fs = std::filesystem;

// The plan of the day `offset` calendar days before the run date. A weekday's archive may
// come late (published late, a mirror still catching up): a recent weekday's marker is
// checked again; weekends and older days keep theirs.
DayPlan PlanDay(std::chrono::year_month_day day, int offset) {
  const std::chrono::weekday weekday{std::chrono::sys_days(day)};
  DayPlan plan;
  plan.isRunDate = offset == 0;
  plan.trustMarker = offset >= kRecheckedNotFoundDays || weekday == std::chrono::Saturday ||
                     weekday == std::chrono::Sunday;
  return plan;
}

// The failure of a day whose cache holds something other than a regular file where a cache
// file should be, naming it; empty when there is none. Links are refused rather than
// followed: a write through one would land outside the data folder.
std::string CacheEntryProblem(const fs::path& file, const EntryInfo& entry) {
  switch (entry.kind) {
    case EntryKind::kMissing:
    case EntryKind::kRegular:
      return {};
    case EntryKind::kLink:
      return FileErrorText("キャッシュのファイルがシンボリックリンクです", file, {});
    case EntryKind::kFolder:
    case EntryKind::kOther:
      break;
  }
  return FileErrorText("キャッシュのファイルが通常のファイルではありません", file, {});
}

// A cached archive file of kMinDataFileSize bytes or more: an archive to check and unpack.
bool IsArchive(const EntryInfo& archive) {
  return archive.kind == EntryKind::kRegular &&
         archive.size >= static_cast<uint64_t>(kMinDataFileSize);
}

// A cached archive file of 1 to kMinDataFileSize - 1 bytes: the day's "no data" marker.
bool IsMarker(const EntryInfo& archive) {
  return archive.kind == EntryKind::kRegular && archive.size > 0 &&
         archive.size < static_cast<uint64_t>(kMinDataFileSize);
}

// Whether the day loop will ask the server for the day's archive, as far as the cache
// tells without reading the archive: it is missing or empty, or a marker not believed. (A
// cached archive that reads as torn is asked for too, which only reading it shows.)
bool WillAskServer(const DayNames& names, const DayPlan& plan) {
  const EntryInfo archive = LookAt(names.archiveFile);
  if (!CacheEntryProblem(names.archiveFile, archive).empty() ||
      !CacheEntryProblem(names.quoteFile, LookAt(names.quoteFile)).empty())
    return false;
  if (IsMarker(archive)) return !plan.trustMarker;
  return archive.kind == EntryKind::kMissing || archive.size == 0;
}

// The day of a quote file in place, with its bytes for reading its lines when they were kept
// in memory: a file shorter than kMinDataFileSize holds no day.
DayResult WithQuoteFile(const fs::path& quoteFile, std::optional<std::string> bytes) {
  DayResult day;
  const uint64_t size = bytes ? bytes->size() : LookAt(quoteFile).size;
  day.state = size < static_cast<uint64_t>(kMinDataFileSize) ? DayState::kNoData : DayState::kData;
  if (day.state == DayState::kData) day.quoteBytes = std::move(bytes);
  return day;
}

// How far the cache read-ahead reaches: the days queued ahead of the one the loop reads, and
// the threads that check and unpack them besides the loop's own. Two days a core keep every
// core busy.
struct ReadAheadSize {
  int days;
  int threads;
};

ReadAheadSize ReadAheadFor(unsigned cores) {
  const int n = static_cast<int>(std::clamp(cores, 1u, 4u));
  return {2 * n, std::max(n - 1, 1)};
}

}  // namespace

DayResult DayFailed(std::string cause, bool asked) {
  DayResult day{DayState::kFailed, std::move(cause)};
  day.asked = asked;
  return day;
}

std::chrono::year_month_day DayBefore(std::chrono::year_month_day runDate, int offset) {
  return std::chrono::year_month_day{std::chrono::sys_days(runDate) - std::chrono::days(offset)};
}

std::vector<RunDay> PlanRunDays(const fs::path& baseDir, const std::string& baseUrl,
                                std::chrono::year_month_day runDate) {
  std::vector<RunDay> days;
  days.reserve(kUpdateCalendarDays);
  for (int offset = 0; offset < kUpdateCalendarDays; ++offset) {
    const std::chrono::year_month_day date = DayBefore(runDate, offset);
    days.push_back({offset, date, DateText(date), MakeDayNames(baseDir, baseUrl, date),
                    PlanDay(date, offset)});
  }
  return days;
}

FolderLock PrepareDataFolder(const fs::path& baseDir) {
  const fs::path page = PageDir(baseDir);
  std::error_code ec;
  fs::create_directories(page, ec);
  if (ec)
    throw std::runtime_error(FileErrorText("データフォルダを作成できません", page, ec.message()));
  FolderLock lock(UpdateLockPath(baseDir), "別のデータ更新が実行中です: " + page.string());
  for (const fs::path& file : {StockDatPath(baseDir), TcodePath(baseDir), LdatePath(baseDir)}) {
    if (LookAt(file).kind == EntryKind::kLink)
      throw std::runtime_error(
          FileErrorText("保存データのファイルがシンボリックリンクです", file, {}));
  }
  // A half-done replacement of the store files is rolled back; new store files never
  // committed, old versions kept while committing, and the temporaries of downloads and
  // unpacked quote files go (the lock is held, so no one else is writing them).
  RecoverCommit(CommitRecordPath(baseDir));
  RemoveFilesIf(page, [](const std::string& name) {
    return name.ends_with(".new") || name.ends_with(".old") ||
           name.starts_with("commit.rec.tmp-") || name.ends_with(".part") ||
           (name.starts_with("T") && name.find(".tmp-") != std::string::npos);
  });
  return lock;
}

std::vector<FetchJob> PlanFetches(const std::vector<RunDay>& days) {
  std::vector<FetchJob> toFetch;
  for (const RunDay& day : days) {
    if (WillAskServer(day.names, day.plan))
      toFetch.push_back({day.names.archiveUrl, day.names.archiveFile});
  }
  return toFetch;
}

DayResult ReuseCachedDay(const DayNames& names, const DayPlan& plan) {
  const EntryInfo archive = LookAt(names.archiveFile);
  for (const auto& [file, entry] : {std::pair{names.archiveFile, archive},
                                    std::pair{names.quoteFile, LookAt(names.quoteFile)}}) {
    if (std::string problem = CacheEntryProblem(file, entry); !problem.empty())
      return DayFailed(std::move(problem), false);
  }
  if (IsMarker(archive) && plan.trustMarker) return {DayState::kNoData, {}};
  if (IsArchive(archive)) {
    ExtractResult cached = ExtractQuoteFile(names.archiveFile, names.fileStem + ".csv",
                                            names.quoteFile, kMaxQuoteFileBytes, true);
    if (cached.status == ExtractStatus::kKept || cached.status == ExtractStatus::kExtracted)
      return WithQuoteFile(names.quoteFile, std::move(cached.bytes));
    // Cut short, damaged or not the day's archive: fetched again.
  }
  return {DayState::kAskServer, {}};
}

void RemoveDayFiles(const DayNames& names) {
  std::error_code ec;
  fs::remove(names.archiveFile, ec);
  fs::remove(names.quoteFile, ec);
}

DayResult FetchDay(const DayNames& names, const DayPlan& plan, QuoteFetcher& fetcher) {
  const bool marker = IsMarker(LookAt(names.archiveFile));
  const FetchResult fetched = fetcher.Fetch(names.archiveUrl, names.archiveFile);
  switch (fetched.status) {
    case FetchStatus::kOk:
      break;
    case FetchStatus::kNotFound: {
      DayResult none{plan.isRunDate ? DayState::kNoData : DayState::kNotFound, {}};
      none.asked = true;
      return none;
    }
    case FetchStatus::kFailed: {
      // A marked day asked again stays as it was when the server cannot tell.
      DayResult failed = marker && !fetched.loginRefused ? DayResult{DayState::kNoData, {}}
                                                         : DayFailed(fetched.detail, true);
      failed.asked = true;
      failed.serverFailed = fetched.serverFailed;
      failed.loginRefused = fetched.loginRefused;
      return failed;
    }
    case FetchStatus::kCancelled:
      return {DayState::kCancelled, {}};
  }
  ExtractResult extracted = ExtractQuoteFile(names.archiveFile, names.fileStem + ".csv",
                                             names.quoteFile, kMaxQuoteFileBytes, true);
  if (extracted.status == ExtractStatus::kNoEntry || extracted.status == ExtractStatus::kDamaged) {
    // Never cached: the next run asks again.
    std::error_code ec;
    fs::remove(names.archiveFile, ec);
    fs::remove(names.quoteFile, ec);
    std::string cause = extracted.status == ExtractStatus::kNoEntry
                            ? extracted.detail
                            : "書庫が壊れています (" + extracted.detail + ")";
    return DayFailed(std::move(cause), true);
  }
  DayResult day = WithQuoteFile(names.quoteFile, std::move(extracted.bytes));
  day.provenSource = true;
  day.asked = true;
  return day;
}

CacheReadAhead::CacheReadAhead(const std::vector<RunDay>& days, unsigned cores)
    : days_(days), depth_(ReadAheadFor(cores).days), readers_(ReadAheadFor(cores).threads) {}

DayResult CacheReadAhead::Take(const RunDay& day) {
  Queue();
  DayResult result;
  if (std::future<DayResult>& next = queued_.front(); next.valid()) {
    while (next.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           readers_.RunOneHere()) {
    }
    result = next.get();
  } else {
    result = ReuseCachedDay(day.names, day.plan);
  }
  queued_.pop_front();
  Queue();
  return result;
}

void CacheReadAhead::Queue() {
  for (; next_ < days_.size() && static_cast<int>(queued_.size()) < depth_; ++next_) {
    const RunDay& day = days_[next_];
    if (!IsArchive(LookAt(day.names.archiveFile))) {
      queued_.emplace_back();
      continue;
    }
    queued_.push_back(readers_.Post(
        [names = day.names, plan = day.plan] { return ReuseCachedDay(names, plan); }));
  }
}

}  // namespace torivane
