// Fetching a run's archives several at once: the data update asks for one day after the other,
// while the days after it are already on their way.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/run_control.h"
#include "update/quote_client.h"

namespace torivane {

// A transfer the caller expects to ask for: from `url` into the file `destination`.
struct FetchJob {
  std::string url;
  std::filesystem::path destination;
};

// Answers of 429 (too many requests) or 503 (unavailable) are asked again after the wait the
// server names in Retry-After, this many times at most; the last answer then counts.
inline constexpr int kMaxRetriesPerDay = 3;
// The wait before asking again when the server names none.
inline constexpr std::chrono::seconds kRetryWaitWithoutHint{2};
// A longer wait is not waited for: that answer counts as it is.
inline constexpr std::chrono::seconds kMaxRetryWait{120};

// Runs the transfers of a plan up to the client's settings().connections at once over kept-
// alive connections (several on one connection where the server speaks HTTP/2), and hands out
// each one's outcome as QuoteClient::Fetch would, when the caller asks for it, in the order it
// asks. A body waits in a temporary file beside its destination (see TempFileWriter) and is
// renamed into place only when asked for; bodies never asked for are removed. A file://
// address is not fetched ahead: it is read when asked for (QuoteClient::FetchFile).
// Polite: never more requests in flight to the server than the setting; after an answer of
// 429 or 503 one request at a time for the rest of the run, and none before the time the
// server named. A connection closed or reset before any answer (a server that takes fewer
// connections at once) halves the connections for the rest of the run, down to one, and the
// transfer is asked again; only with one connection does such a failure count. With one connection,
// nothing is asked for before the caller asks: one request after the other, as QuoteClient::Fetch
// does them.
//
// The caller's thread does all the work, inside Fetch: the fetcher needs no thread of its own,
// and bytes and the cancel flag are reported and polled on that thread.
class QuoteFetcher {
 public:
  // `plan`: the transfers the caller expects to ask for, in the order it will ask. The caller
  // may skip some (they are stopped and dropped) and ask for others (they run then).
  // Holds the client (QuoteClient::Reserve) while it lives.
  QuoteFetcher(QuoteClient& client, std::vector<FetchJob> plan, const RunControl& control);
  // Stops the transfers still under way and removes the bodies not asked for.
  ~QuoteFetcher();
  QuoteFetcher(const QuoteFetcher&) = delete;
  QuoteFetcher& operator=(const QuoteFetcher&) = delete;

  // After an answer of 401 or 403 (FetchResult::loginRefused) no request is started any more:
  // every later Fetch of a transfer not yet under way gives that answer at once.
  // The outcome of the transfer from `url` to `destination`, as QuoteClient::Fetch gives it:
  // on kOk the body is at `destination`. Waits for it, keeping the next transfers of the plan
  // going meanwhile; kCancelled within a fraction of a second of the cancel flag.
  FetchResult Fetch(const std::string& url, const std::filesystem::path& destination);

  // Whether an answer of 429 or 503 has made this run ask one request at a time.
  bool slowedDown() const { return slowedDown_; }

  // Calls `report` with the whole seconds waited, once a second, while Fetch has waited the
  // client's settings().waitNoticeSeconds or longer without a byte from the server.
  void SetWaitingReport(std::function<void(int seconds)> report) { waiting_ = std::move(report); }

 private:
  struct Job;
  struct Slot;

  size_t FindOrAdd(const std::string& url, const std::filesystem::path& destination);
  void StartDue(std::chrono::steady_clock::time_point now);
  void Stop(Job& job);
  void Finished(Slot& slot, int curlCode);
  void ReportBytes() const;
  bool Serial() const { return connections_ == 1 || slowedDown_; }

  QuoteClient& client_;
  std::unique_lock<std::mutex> reserved_;
  RunControl control_;
  int connections_ = 1;
  std::vector<std::unique_ptr<Job>> jobs_;
  size_t next_ = 0;  // the first job not yet handed out
  std::vector<std::unique_ptr<Slot>> slots_;
  void* multi_ = nullptr;  // CURLM*
  bool slowedDown_ = false;
  std::optional<FetchResult> refusal_;  // the server refused the login
  std::function<void(int seconds)> waiting_;
  // When a byte last came from the server.
  std::chrono::steady_clock::time_point lastByte_{};
  // No request starts before this time (the server's Retry-After).
  std::chrono::steady_clock::time_point quietUntil_{};
};

}  // namespace torivane
