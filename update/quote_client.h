// The HTTP client of the data update: libcurl handles kept for the program's life, so
// connections are reused and the server's cookies come back on later requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/run_control.h"
#include "update/netrc.h"
#include "update/quote_archive.h"

struct curl_slist;

namespace torivane {

struct FetchSettings {
  long connectTimeoutSeconds = 30;
  // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds is given up.
  long lowSpeedBytesPerSecond = 1;
  long lowSpeedSeconds = 60;
  // A transfer not done in this time is given up, however steadily it trickles in. A real
  // day's archive (about 100 KB) takes a second or two even on a slow line; 120 s leave
  // room for a slow server and cost at most two minutes for a day that never completes.
  long totalSeconds = 120;
  // While the day asked for has waited this long with no byte from the server, the fetcher
  // says that it is waiting (QuoteFetcher::SetWaitingReport), once a second.
  long waitNoticeSeconds = 5;
  // Larger answers are refused, so a hostile server cannot fill the disk.
  int64_t maxBytes = kMaxArchiveBytes;
  // The user name and password sent to the server (in place of any in the address); none
  // when empty. libcurl never reads ~/.netrc itself: the front ends find the login.
  std::optional<ServerLogin> login;
  // Requests a data update keeps in flight at once to the server (kMinConnections to
  // kMaxConnections); 1 asks for one day after the other.
  int connections = 4;
};

inline constexpr int kMinConnections = 1;
inline constexpr int kMaxConnections = 8;

enum class FetchStatus {
  kOk,         // the complete body is at the destination
  kNotFound,   // HTTP 404 or 410, or no file at a file:// path (ENOENT)
  kFailed,     // anything else: transport error, other status, broken or oversized transfer,
               // an answer that is no ZIP archive, a file:// file that cannot be read
  kCancelled,  // the run's cancel flag was raised during the transfer
};

struct FetchResult {
  FetchStatus status = FetchStatus::kFailed;
  std::string detail;  // what went wrong, in Japanese for messages (system text in parentheses)
  // The server failed us: no connection, no answer in time, a broken transfer, a 5xx status
  // or 429 (too many requests). Several such days in a row mean the server (or the network)
  // is down or refusing us.
  bool serverFailed = false;
  // The server refused the login (HTTP 401 or 403): asking again with the same user name and
  // password is pointless, and may lock the account.
  bool loginRefused = false;
};

// The Japanese cause of a failed transfer for a libcurl error code, with libcurl's own text
// (`systemText`, when not empty) in parentheses.
std::string TransferErrorText(int curlCode, const std::string& systemText);
// True for the libcurl error codes that mean the server failed: no connection, no answer
// in time, a transfer broken off.
bool IsServerFailure(int curlCode);

class QuoteTransfer;

class QuoteClient {
 public:
  QuoteClient();
  explicit QuoteClient(const FetchSettings& settings);
  ~QuoteClient();
  QuoteClient(const QuoteClient&) = delete;
  QuoteClient& operator=(const QuoteClient&) = delete;

  // GETs `url` (http://, https:// or file://). The body goes to a new temporary file beside
  // `destination` (see TempFileWriter), which is renamed to `destination`, unflushed, only
  // when the answer is a complete status 200 (or a whole file:// file) that may be a ZIP
  // archive (see FetchStatus); on every other outcome nothing is left there.
  // Calls from several threads are served one after the other.
  FetchResult Fetch(const std::string& url, const std::filesystem::path& destination,
                    const RunControl& control);

  // Reads a file:// address through the file layer, placing the file at `destination` as
  // Fetch does. Takes no lock: it shares nothing with the client's transfers, so a caller
  // holding Reserve() may call it.
  FetchResult FetchFile(const std::string& url, const std::filesystem::path& destination,
                        const RunControl& control) const;

  const FetchSettings& settings() const { return settings_; }

  // Keeps Fetch calls from other threads waiting while the lock lives: for a caller that runs
  // transfers of its own (QuoteTransfer), which share this client's cookies.
  std::unique_lock<std::mutex> Reserve() { return std::unique_lock(mutex_); }

 private:
  friend class QuoteTransfer;

  void* share_ = nullptr;  // CURLSH*: the cookies of every handle of this client
  curl_slist* headers_ = nullptr;
  FetchSettings settings_;
  std::unique_ptr<QuoteTransfer> own_;  // the handle Fetch uses, kept for the client's life
  std::mutex mutex_;
};

// One transfer on a handle of its own, set up as the client's (the same options, headers,
// limits and cookies), that the caller runs: QuoteFetcher runs several at once on one libcurl
// multi handle. A handle serves one transfer after the other and keeps its connection.
// REQUIRES: the client outlives the transfer; the caller holds the client's Reserve() lock
// while it runs transfers.
class QuoteTransfer {
 public:
  explicit QuoteTransfer(QuoteClient& client);
  ~QuoteTransfer();
  QuoteTransfer(const QuoteTransfer&) = delete;
  QuoteTransfer& operator=(const QuoteTransfer&) = delete;

  // Aims the handle at `url` (http:// or https://), the body going to a new temporary file
  // beside `destination` (see TempFileWriter); `control` (copied) is polled for the cancel
  // flag and told of the bytes received. Returns the failure when the transfer cannot start
  // (nothing is then left behind).
  std::optional<FetchResult> Start(const std::string& url, const std::filesystem::path& destination,
                                   const RunControl& control);
  void* handle() const { return curl_; }  // CURL*
  // What came of the transfer that libcurl ended with `curlCode`, by the rules of
  // QuoteClient::Fetch. On kOk the complete body waits in its temporary file, to be taken
  // with TakeBody; on every other outcome it is gone.
  FetchResult Finish(int curlCode);
  // The body of the last transfer that finished with kOk (nullptr when there is none); the
  // transfer may then start the next one. Dropping it removes the temporary file.
  std::unique_ptr<TempFileWriter> TakeBody();
  // Ends a transfer that is not to finish (taken off the multi handle): its body is removed.
  void Abandon();
  // The HTTP status of the last answer (0 for none, and for file://).
  long httpStatus() const { return httpStatus_; }
  // The seconds the server asked to wait before asking again (Retry-After), or -1.
  int64_t retryAfterSeconds() const { return retryAfter_; }

 private:
  struct State;

  const QuoteClient& client_;
  void* curl_ = nullptr;  // CURL*
  std::unique_ptr<State> state_;
  long httpStatus_ = 0;
  int64_t retryAfter_ = -1;
};

// Renames the body a transfer finished with kOk (QuoteTransfer::TakeBody) over its
// destination, unflushed: kOk, or kFailed with the cause (the body is then gone).
FetchResult PlaceFetchedBody(TempFileWriter& body);

}  // namespace torivane
