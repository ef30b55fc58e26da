#include "update/quote_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace torivane {

namespace {

constexpr const char kAcceptHeader[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
// The body of an error answer is read and dropped (keeping the connection usable), up to this.
constexpr int64_t kMaxDiscardedBytes = int64_t{1} << 20;

void InitCurlOnce() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw std::runtime_error("cannot start the HTTP client library");
}

bool IsFileUrl(const std::string& url) {
  if (url.size() < 5) return false;
  std::string scheme = url.substr(0, 5);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "file:";
}

struct Transfer {
  CURL* curl = nullptr;
  std::FILE* file = nullptr;
  const RunControl* control = nullptr;
  bool fileUrl = false;
  bool statusChecked = false;
  bool keepBody = false;
  bool tooLarge = false;
  bool writeFailed = false;
  int64_t maxBytes = 0;
  int64_t written = 0;
  int64_t discarded = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t bytes = size * count;
  if (!t->statusChecked) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    t->keepBody = t->fileUrl ? code == 0 : code == 200;
    t->statusChecked = true;
  }
  if (!t->keepBody) {
    t->discarded += static_cast<int64_t>(bytes);
    return t->discarded > kMaxDiscardedBytes ? 0 : bytes;
  }
  if (t->written + static_cast<int64_t>(bytes) > t->maxBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (bytes > 0 && std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->writeFailed = true;
    return 0;
  }
  t->written += static_cast<int64_t>(bytes);
  return bytes;
}

int OnProgress(void* userdata, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(userdata);
  if (received > 0) t->control->ReportTransfer(received, total);
  return t->control->Cancelled() ? 1 : 0;
}

void SetOrThrow(CURLcode rc) {
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                             curl_easy_strerror(rc));
  }
}

}  // namespace

QuoteClient::QuoteClient() : QuoteClient(FetchSettings{}) {}

QuoteClient::QuoteClient(const FetchSettings& settings) : settings_(settings) {
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot start the HTTP client");
  curl_ = curl;
  headers_ = curl_slist_append(nullptr, kAcceptHeader);
  if (!headers_) {
    curl_easy_cleanup(curl);
    throw std::runtime_error("cannot start the HTTP client");
  }
  try {
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file"));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers_));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent));
    // An empty cookie file turns the in-memory cookie engine on for this handle's life.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
    // No proxy, not even one named in the environment.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings_.lowSpeedBytesPerSecond));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.lowSpeedSeconds));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(settings_.maxBytes)));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress));
  } catch (...) {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers_);
    throw;
  }
}

QuoteClient::~QuoteClient() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_slist_free_all(headers_);
}

FetchResult QuoteClient::Fetch(const std::string& url, const std::filesystem::path& destination,
                               const RunControl& control) {
  std::lock_guard lock(mutex_);
  CURL* curl = static_cast<CURL*>(curl_);
  std::filesystem::path part = destination;
  part += ".part";

  Transfer t;
  t.curl = curl;
  t.control = &control;
  t.fileUrl = IsFileUrl(url);
  t.maxBytes = settings_.maxBytes;
  t.file = std::fopen(part.string().c_str(), "wb");
  if (!t.file) {
    return {FetchStatus::kFailed, "cannot create " + part.string()};
  }

  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);

  const bool closed = std::fclose(t.file) == 0;
  FetchResult result;
  if (rc == CURLE_ABORTED_BY_CALLBACK && control.Cancelled()) {
    result = {FetchStatus::kCancelled, "cancelled"};
  } else if (t.fileUrl && rc == CURLE_FILE_COULDNT_READ_FILE) {
    result = {FetchStatus::kNotFound, "no such file"};
  } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result = {FetchStatus::kFailed, "the answer is larger than the limit"};
  } else if (t.writeFailed) {
    result = {FetchStatus::kFailed, "cannot write " + part.string()};
  } else if (rc == CURLE_WRITE_ERROR && !t.keepBody && (code == 404 || code == 410)) {
    // An oversized error page: still a definite "not found".
    result = {FetchStatus::kNotFound, "HTTP status " + std::to_string(code)};
  } else if (rc != CURLE_OK) {
    result = {FetchStatus::kFailed, *errorText ? errorText : curl_easy_strerror(rc)};
  } else if (t.fileUrl ? code != 0 : code != 200) {
    result = {code == 404 || code == 410 ? FetchStatus::kNotFound : FetchStatus::kFailed,
              "HTTP status " + std::to_string(code)};
  } else if (!closed) {
    result = {FetchStatus::kFailed, "cannot write " + part.string()};
  } else {
    std::error_code ec;
    std::filesystem::rename(part, destination, ec);
    if (!ec) return {FetchStatus::kOk, {}};
    result = {FetchStatus::kFailed, "cannot rename " + part.string() + ": " + ec.message()};
  }
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  return result;
}

}  // namespace torivane
