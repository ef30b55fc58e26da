/*
 * Runs a loopback HTTP/1.1 server: the constructor binds an ephemeral port and starts an accept
 * thread, which gives each connection a worker thread of its own running Serve. The settings, the
 * request log, the open sockets and the counters all sit under one mutex. Serve reads them for
 * each request, and the test thread changes them through the setters. Serve parses a request head,
 * records it, and picks an answer from the per-target replies, the default reply or the file under
 * the root. A byte that the destructor writes to a pipe wakes every blocked poll, so all threads
 * can be joined.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace torivane::testdata {

namespace {

// Lowers ASCII letters only, which is enough to compare header names and the value "close".
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Strips spaces and tabs at both ends and a carriage return at the end, so " x \r" gives "x".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a send to a closed peer
// fail with an error instead of raising SIGPIPE. A result of 0 also counts as failure.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Unlike ReadFileBytes, this tells a missing file apart from an empty one, so an empty file is
// still served as 200.
bool ReadFile(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// A linear scan that returns the first case-insensitive match, so with two headers of the same
// name the earlier value wins.
std::string RecordedRequest::Header(std::string_view name) const {
  const std::string wanted = Lower(name);
  for (const auto& [key, value] : headers)
    if (Lower(key) == wanted) return value;
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  const std::string wanted = Lower(name);
  for (const auto& header : headers)
    if (Lower(header.first) == wanted) return true;
  return false;
}

// The pipe is made first, so wakeRead_ exists before the accept thread polls it.
HttpServer::HttpServer(std::filesystem::path root) : root_(std::move(root)) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("cannot create a socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname then reads the chosen one back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts last, after port_ and every descriptor are set, because AcceptLoop uses them
  // at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Shutting down the open sockets makes workers blocked in recv or poll see them end. The wake byte
// is never read, so the pipe stays readable and every later WaitReadable or delay poll returns at
// once.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 1;
  (void)!::write(wakeWrite_, &byte, 1);
  // Wakes WaitForRequest callers so they recheck their condition.
  requestArrived_.notify_all();
  // The acceptor is the only thread that adds workers, so it is joined before workers_ is taken;
  // after the join the list cannot grow.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

std::string HttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// A later call for the same target replaces the earlier entry, remaining count included.
void HttpServer::SetReply(const std::string& target, HttpReply reply, int times) {
  std::lock_guard lock(mutex_);
  replies_[target] = {reply, std::nullopt, times};
}

void HttpServer::SetReply(const std::string& target, HttpStatusReply reply) {
  std::lock_guard lock(mutex_);
  // A count of -1 keeps this answer for every request until ClearReplies.
  replies_[target] = {HttpReply::kServe, reply, -1};
}

void HttpServer::SetDefaultReply(HttpStatusReply reply) {
  std::lock_guard lock(mutex_);
  defaultReply_ = reply;
}

void HttpServer::SetRetryAfter(const std::string& value) {
  std::lock_guard lock(mutex_);
  retryAfter_ = value;
}

void HttpServer::SetDelay(std::chrono::milliseconds shortest, std::chrono::milliseconds longest,
                          uint32_t seed) {
  std::lock_guard lock(mutex_);
  shortestDelay_ = shortest;
  longestDelay_ = longest;
  // Reseeding makes the sequence of drawn delays repeat for the same seed.
  delayRandom_.seed(seed);
}

void HttpServer::SetConnectionLimit(int open) {
  std::lock_guard lock(mutex_);
  connectionLimit_ = open;
}

int HttpServer::RefusedConnections() const {
  std::lock_guard lock(mutex_);
  return refusedConnections_;
}

int HttpServer::MaxInFlight() const {
  std::lock_guard lock(mutex_);
  return maxInFlight_;
}

// Leaves the cookie, Retry-After, delay and connection limit unchanged.
void HttpServer::ClearReplies() {
  std::lock_guard lock(mutex_);
  replies_.clear();
  defaultReply_.reset();
}

void HttpServer::SetCookie(const std::string& value) {
  std::lock_guard lock(mutex_);
  cookie_ = value;
}

std::vector<RecordedRequest> HttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int HttpServer::CountRequests(std::string_view target) const {
  std::lock_guard lock(mutex_);
  // Compares the whole target, query included, so "/a?x=1" does not count for "/a".
  return static_cast<int>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const RecordedRequest& r) { return r.target == target; }));
}

void HttpServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Samples the size of the log once per `quiet` interval and returns after one interval with no new
// request, so it always sleeps at least once.
void HttpServer::WaitUntilQuiet(std::chrono::milliseconds quiet) const {
  for (size_t seen = Requests().size();;) {
    std::this_thread::sleep_for(quiet);
    const size_t now = Requests().size();
    if (now == seen) return;
    seen = now;
  }
}

bool HttpServer::WaitForRequest(const std::string& target,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs under mutex_, and Serve notifies after each request it records.
  return requestArrived_.wait_for(lock, timeout, [&] {
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const RecordedRequest& r) { return r.target == target; });
  });
}

int HttpServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool HttpServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// Blocks with no time-out. Any event on fd, hang-up and error included, returns true, and the recv
// that follows then reports the end. The wake pipe is checked first, so it wins when both are
// ready.
bool HttpServer::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

void HttpServer::AcceptLoop() {
  for (;;) {
    if (!WaitReadable(listenFd_)) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped, and the loop waits again.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Checked under the same lock the destructor takes, so no worker starts once stopping has
    // begun.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Answers go out at once, not held back until the client acknowledges the last piece.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    // Computed before this socket is added: with a limit of 1 and one connection open, a size of 1
    // >= 1 refuses the new connection. Refused sockets still join openFds_ and count in
    // connections_.
    const bool refused =
        connectionLimit_ > 0 && openFds_.size() >= static_cast<size_t>(connectionLimit_);
    if (refused) ++refusedConnections_;
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd, refused] { Serve(fd, refused); });
  }
}

void HttpServer::Serve(int fd, bool refused) {
  // buffer keeps any bytes read past a request head, so a pipelined next request is parsed on the
  // next turn of the loop.
  std::string buffer;
  char chunk[16384];
  bool keepAlive = true;
  while (keepAlive) {
    // Read one request head.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(fd)) goto done;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // A refused connection reads one head and is closed without the request being recorded.
    if (refused) goto done;  // closed unanswered
    {
      const std::string head = buffer.substr(0, headEnd);
      buffer.erase(0, headEnd + 4);
      RecordedRequest request;
      size_t lineEnd = head.find("\r\n");
      const std::string_view requestLine = std::string_view(head).substr(0, lineEnd);
      // The first and last spaces bound the target: "GET /a b HTTP/1.1" gives method GET and
      // target "/a b". A line with only one space fails the check sp2 <= sp1 and drops the
      // connection.
      const size_t sp1 = requestLine.find(' ');
      const size_t sp2 = requestLine.rfind(' ');
      if (sp1 == std::string_view::npos || sp2 <= sp1) goto done;
      request.method = std::string(requestLine.substr(0, sp1));
      request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
      // Walks the header lines after the request line; a line without a colon is skipped.
      while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(
            start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                     std::string(Trim(line.substr(colon + 1))));
      }
      // Keep-alive is the default, and only a Connection value equal to "close", in any case, ends
      // the loop after this answer.
      keepAlive = Lower(request.Header("Connection")) != "close";

      HttpReply reply = HttpReply::kServe;
      std::optional<HttpStatusReply> statusReply;
      std::string cookie;
      std::string retryAfter;
      std::chrono::milliseconds delay{0};
      {
        std::lock_guard lock(mutex_);
        if (const auto it = replies_.find(request.target); it != replies_.end()) {
          reply = it->second.kind;
          statusReply = it->second.status;
          // A positive count is spent here: times 3 answers three requests and is then erased, so
          // the fourth gets the default reply or the file. A count of -1 never changes.
          if (it->second.times > 0 && --it->second.times == 0) replies_.erase(it);
        } else {
          // A per-target entry takes precedence, and the default status reply applies only to
          // targets without one.
          statusReply = defaultReply_;
        }
        cookie = cookie_;
        retryAfter = retryAfter_;
        // Drawn under the lock because the generator is shared. With shortest 10 and longest 50,
        // each delay is 10 to 50 ms inclusive.
        if (longestDelay_ > std::chrono::milliseconds(0)) {
          std::uniform_int_distribution<int64_t> draw(shortestDelay_.count(),
                                                      longestDelay_.count());
          delay = std::chrono::milliseconds(draw(delayRandom_));
        }
        request.arrived = std::chrono::steady_clock::now();
        // The count includes this request, so a lone request records 1.
        request.inFlight = ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        requests_.push_back(request);
      }
      // The notify comes after the lock is released, so a waiter wakes to a log that already holds
      // this request.
      requestArrived_.notify_all();
      // Counted as in flight until the answer is out (or the connection is given up).
      struct Answered {
        HttpServer* server;
        ~Answered() {
          std::lock_guard lock(server->mutex_);
          --server->inFlight_;
        }
      } answered{this};
      if (delay > std::chrono::milliseconds(0)) {
        // A pause that ends early when the client goes away or the server stops.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // poll returns nonzero when the client sends more or hangs up, when the wake pipe is
        // written, or when poll fails. Each of these closes the connection unanswered.
        if (::poll(fds, 2, static_cast<int>(delay.count())) != 0) goto done;
      }

      std::string body;
      int status = 200;
      // The query is cut off before the path check, so "/a.zip?v=2" serves root/a.zip.
      const std::string path = request.target.substr(0, request.target.find('?'));
      // A path without a leading slash, or holding ".." anywhere, is answered with 404 and is
      // never read.
      const bool safePath = path.starts_with("/") && path.find("..") == std::string::npos;
      // A status reply sends only its status, after its own delay, and reads no file.
      if (statusReply) {
        // The delay ends early when the client goes away or the server stops.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (statusReply->delay.count() > 0 &&
            ::poll(fds, 2, static_cast<int>(statusReply->delay.count())) != 0)
          goto done;
        status = statusReply->status;
      } else {
        switch (reply) {
          case HttpReply::kNotFound:
            status = 404;
            break;
          case HttpReply::kGone:
            status = 410;
            break;
          case HttpReply::kServerError:
            status = 500;
            break;
          case HttpReply::kTooMany:
            status = 429;
            break;
          case HttpReply::kUnavailable:
            status = 503;
            break;
          case HttpReply::kEmptyOk:
            break;
          case HttpReply::kTinyOk:
            body = "PK\3\4x";
            break;
          case HttpReply::kHtmlOk:
            body = "<html><body>Please log in to use this network.</body></html>";
            break;
          case HttpReply::kClose:
            goto done;
          case HttpReply::kStall:
            // Answer nothing; wait for the client to give up or the server to stop.
            while (WaitReadable(fd)) {
              if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
            }
            goto done;
          // kServe, kStallBody, kCutBody and kTrickle all land here and read the file; the last
          // three change only how it is sent below.
          default:
            // substr(1) drops the leading slash, because appending an absolute path with operator/
            // would replace root_.
            if (!safePath || request.method != "GET" || !ReadFile(root_ / path.substr(1), body)) {
              status = 404;
              body.clear();
            }
        }
      }
      // A status not listed here, such as 502, gets the reason text "Internal Server Error".
      const char* reason = status == 200   ? "OK"
                           : status == 401 ? "Unauthorized"
                           : status == 403 ? "Forbidden"
                           : status == 404 ? "Not Found"
                           : status == 410 ? "Gone"
                           : status == 429 ? "Too Many Requests"
                           : status == 503 ? "Service Unavailable"
                           : status == 504 ? "Gateway Timeout"
                                           : "Internal Server Error";
      // Every non-200 answer replaces the body with a small HTML page naming the status, so a 404
      // for a missing file still has a body.
      if (status != 200) body = "<html><body>" + std::to_string(status) + "</body></html>";
      std::string headers = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
      // kHtmlOk is the only 200 answer sent as text/html.
      headers += status == 200 && reply != HttpReply::kHtmlOk ? "Content-Type: application/zip\r\n"
                                                              : "Content-Type: text/html\r\n";
      headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      if (!cookie.empty()) headers += "Set-Cookie: " + cookie + "\r\n";
      if ((status == 429 || status == 503) && !retryAfter.empty())
        headers += "Retry-After: " + retryAfter + "\r\n";
      if (!keepAlive) headers += "Connection: close\r\n";
      headers += "\r\n";
      if (status == 200 && (reply == HttpReply::kCutBody || reply == HttpReply::kStallBody)) {
        // Content-Length announces the full size, but only the first half goes out: a 1001-byte
        // file sends 500 bytes.
        SendAll(fd, headers + body.substr(0, body.size() / 2));
        if (reply == HttpReply::kStallBody) {
          while (WaitReadable(fd)) {
            if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
          }
        }
        // Both cases close the connection after the partial body; kStallBody first waits for the
        // client to go away or the server to stop.
        goto done;
      }
      if (status == 200 && reply == HttpReply::kTrickle) {
        if (!SendAll(fd, headers)) goto done;
        for (const char c : body) {
          if (!SendAll(fd, std::string_view(&c, 1))) goto done;
          // A pause that ends early when the client goes away or the server stops.
          pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
          // Each byte is followed by up to 250 ms of waiting. Data or a hang-up from the client,
          // or the server stopping, ends the answer early.
          if (::poll(fds, 2, 250) != 0) goto done;
        }
        // Skips the normal send below and reads the next request on the same connection.
        continue;
      }
      if (!SendAll(fd, headers + body)) goto done;
    }
  }
done:
  // The socket is closed and removed under mutex_, the lock the destructor holds while it shuts
  // down openFds_. So the destructor never shuts down a descriptor number that was already closed
  // and handed out again.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
}

}  // namespace torivane::testdata
