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
  // Take a user name and password for the server from ~/.netrc (as command-line tools do);
  // one written in the address wins.
  bool useNetrc = false;
};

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
};

// The Japanese cause of a failed transfer for a libcurl error code, with libcurl's own text
// (`systemText`, when not empty) in parentheses.
std::string TransferErrorText(int curlCode, const std::string& systemText);
// True for the libcurl error codes that mean the server failed: no connection, no answer
// in time, a transfer broken off.
bool IsServerFailure(int curlCode);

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

  const FetchSettings& settings() const { return settings_; }

 private:
  // A file:// address, read through the file layer.
  FetchResult FetchFile(const std::string& url, const std::filesystem::path& destination,
                        const RunControl& control) const;

  void* curl_ = nullptr;  // CURL*
  curl_slist* headers_ = nullptr;
  FetchSettings settings_;
  std::mutex mutex_;
};

}  // namespace torivane
