// The HTTP client of the data update: one libcurl handle kept for the program's life, so
// connections are reused and the server's cookies come back on later requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/run_control.h"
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
  // Larger answers are refused, so a hostile server cannot fill the disk.
  int64_t maxBytes = kMaxArchiveBytes;
};

enum class FetchStatus {
  kOk,         // the complete body is at the destination
  kNotFound,   // HTTP 404 or 410, or a missing file:// file
  kFailed,     // anything else: transport error, other status, broken or oversized transfer
  kCancelled,  // the run's cancel flag was raised during the transfer
};

struct FetchResult {
  FetchStatus status = FetchStatus::kFailed;
  std::string detail;  // what went wrong, in Japanese for messages (system text in parentheses)
  // The server could not be reached: no connection, or no answer in time. Several such days
  // in a row mean the network or the server is down.
  bool unreachable = false;
};

// The Japanese cause of a failed transfer for a libcurl error code, with libcurl's own text
// (`systemText`, when not empty) in parentheses.
std::string TransferErrorText(int curlCode, const std::string& systemText);
// True for the libcurl error codes that mean "no connection" or "no answer in time".
bool IsUnreachableError(int curlCode);

class QuoteClient {
 public:
  QuoteClient();
  explicit QuoteClient(const FetchSettings& settings);
  ~QuoteClient();
  QuoteClient(const QuoteClient&) = delete;
  QuoteClient& operator=(const QuoteClient&) = delete;

  // GETs `url` (http://, https:// or file://). The body goes to a temporary file beside
  // `destination`, which is renamed to `destination` only when the answer is a complete
  // status 200 (or a file:// read); on every other outcome nothing is left there.
  // Calls from several threads are served one after the other.
  FetchResult Fetch(const std::string& url, const std::filesystem::path& destination,
                    const RunControl& control);

  const FetchSettings& settings() const { return settings_; }

 private:
  void* curl_ = nullptr;  // CURL*
  curl_slist* headers_ = nullptr;
  FetchSettings settings_;
  std::mutex mutex_;
};

}  // namespace torivane
