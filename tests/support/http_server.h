// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: serves the files of a
// folder with keep-alive, each connection on a thread of its own, and can be told to misbehave
// on chosen paths (error statuses, no answer, a body cut short, a body trickling in) and to
// hold every answer back for a while (a fixed round trip, or random delays that make answers
// on several connections come back out of order). It records every request with its headers,
// its arrival and how many requests were being answered then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace torivane::testdata {

enum class HttpReply {
  kServe,        // the file under the root, or 404 when there is none
  kNotFound,     // 404
  kGone,         // 410
  kServerError,  // 500
  kStall,        // reads the request and never answers
  kStallBody,    // sends the headers and half the body, then stalls
  kCutBody,      // announces the whole length, sends half the body and closes the connection
  kTrickle,      // sends the headers, then the body a byte every 250 ms (fast enough for
                 // any low-speed limit of 1 byte a second)
  kEmptyOk,      // 200 with an empty body
  kTinyOk,       // 200 with a body of 5 bytes
  kHtmlOk,       // 200 with an HTML page (Content-Type: text/html), as a captive portal sends
  kTooMany,      // 429, with the Retry-After header set by SetRetryAfter
  kUnavailable,  // 503, with the Retry-After header set by SetRetryAfter
  kClose,        // reads the request and closes the connection unanswered
};

// An answer with any status, sent after a delay: a gateway that gives up (504 after its own
// time-out), a server asking the client to slow down (429).
struct HttpStatusReply {
  int status = 500;
  std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, e.g. "/k_data/2020/20_05/T200501.zip"
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::steady_clock::time_point arrived;
  int inFlight = 0;  // requests being answered when it arrived, itself included
  // The value of the first header of that name (case-insensitive), or empty text.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class HttpServer {
 public:
  // Serves root/<path> for a request of "/<path>". Listens on an ephemeral port.
  explicit HttpServer(std::filesystem::path root);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string Url() const;

  // How to answer requests for `target` (a path as in RecordedRequest::target).
  // `times` >= 0: only for the next that many requests, then served as usual again.
  void SetReply(const std::string& target, HttpReply reply, int times = -1);
  void SetReply(const std::string& target, HttpStatusReply reply);
  // How to answer every request that has no reply of its own.
  void SetDefaultReply(HttpStatusReply reply);
  void ClearReplies();
  // A "Set-Cookie" header value sent with every answer (empty: none).
  void SetCookie(const std::string& value);
  // The value of the Retry-After header of 429 and 503 answers (empty: none).
  void SetRetryAfter(const std::string& value);
  // Serves at most `open` connections at once (0: any number): a connection accepted while
  // that many are open has its first request read and is closed unanswered, as servers
  // that allow one connection per client do. Such requests are not recorded.
  void SetConnectionLimit(int open);
  // Connections closed unanswered by the limit above.
  int RefusedConnections() const;
  // Holds every answer back for a time drawn evenly from [shortest, longest] by a generator
  // seeded with `seed` (both zero: at once).
  void SetDelay(std::chrono::milliseconds shortest, std::chrono::milliseconds longest,
                uint32_t seed = 1);

  std::vector<RecordedRequest> Requests() const;
  int CountRequests(std::string_view target) const;
  void ClearRequests();
  // Waits until no request has come for `quiet`: a request is logged when the server has read
  // it, which may be after the client that sent it has given up on it.
  void WaitUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) const;
  // Waits until a request for `target` has arrived; false on time-out.
  bool WaitForRequest(const std::string& target, std::chrono::milliseconds timeout) const;
  // TCP connections accepted so far.
  int Connections() const;
  // The most requests that were being answered at the same time.
  int MaxInFlight() const;

 private:
  void AcceptLoop();
  void Serve(int fd, bool refused);
  bool Stopping() const;
  // Waits until `fd` is readable or the server stops; false when stopping.
  bool WaitReadable(int fd) const;

  std::filesystem::path root_;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable requestArrived_;
  struct Reply {
    HttpReply kind = HttpReply::kServe;
    std::optional<HttpStatusReply> status;  // set: this answer instead of kind's
    int times = -1;                         // > 0: how many more requests get it
  };
  std::map<std::string, Reply> replies_;
  std::optional<HttpStatusReply> defaultReply_;
  std::string cookie_;
  std::string retryAfter_;
  std::chrono::milliseconds shortestDelay_{0};
  std::chrono::milliseconds longestDelay_{0};
  std::mt19937 delayRandom_;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::vector<RecordedRequest> requests_;
  std::vector<int> openFds_;
  int connections_ = 0;
  int connectionLimit_ = 0;
  int refusedConnections_ = 0;
  bool stopping_ = false;

  std::vector<std::thread> workers_;  // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace torivane::testdata
