#include "update/quote_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "base/file_io.h"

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
  RunControl control;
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
  if (received > 0) t->control.ReportTransfer(received, total);
  return t->control.Cancelled() ? 1 : 0;
}

void SetOrThrow(CURLcode rc) {
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("cannot set up the HTTP client: ") +
                             curl_easy_strerror(rc));
  }
}

std::filesystem::path PartPathOf(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  part += ".part";
  return part;
}

}  // namespace

struct QuoteTransfer::State : Transfer {
  std::filesystem::path destination;
  std::filesystem::path part;
  char errorText[CURL_ERROR_SIZE] = "";
};

std::string TransferErrorText(int curlCode, const std::string& systemText) {
  std::string text;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      text = "サーバー名が見つかりません";
      break;
    case CURLE_COULDNT_CONNECT:
      text = "サーバーに接続できません";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      text = "時間内に応答がありません";
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      text = "転送が途中で切れました";
      break;
    case CURLE_SEND_ERROR:
      text = "要求を送れませんでした";
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      text = "サーバーの応答が正しくありません";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      text = "アドレスの形式が正しくありません";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      text = "暗号化通信を確立できません";
      break;
    case CURLE_FILE_COULDNT_READ_FILE:
      text = "ファイルを読めません";
      break;
    default:
      text = "通信に失敗しました";
      break;
  }
  if (!systemText.empty()) text += " (" + systemText + ")";
  return text;
}

bool IsUnreachableError(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return true;
    default:
      return false;
  }
}

QuoteClient::QuoteClient() : QuoteClient(FetchSettings{}) {}

QuoteClient::QuoteClient(const FetchSettings& settings) : settings_(settings) {
  InitCurlOnce();
  CURLSH* share = curl_share_init();
  headers_ = curl_slist_append(nullptr, kAcceptHeader);
  if (!share || !headers_ ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    if (share) curl_share_cleanup(share);
    curl_slist_free_all(headers_);
    throw std::runtime_error("cannot start the HTTP client");
  }
  share_ = share;
  try {
    own_ = std::make_unique<QuoteTransfer>(*this);
  } catch (...) {
    curl_share_cleanup(share);
    curl_slist_free_all(headers_);
    throw;
  }
}

QuoteClient::~QuoteClient() {
  own_.reset();
  curl_share_cleanup(static_cast<CURLSH*>(share_));
  curl_slist_free_all(headers_);
}

FetchResult QuoteClient::Fetch(const std::string& url, const std::filesystem::path& destination,
                               const RunControl& control) {
  std::lock_guard lock(mutex_);
  if (auto failed = own_->Start(url, destination, control)) return *failed;
  const CURLcode rc = curl_easy_perform(static_cast<CURL*>(own_->handle()));
  const FetchResult result = own_->Finish(rc);
  return result.status == FetchStatus::kOk ? PlaceFetchedBody(destination) : result;
}

QuoteTransfer::QuoteTransfer(QuoteClient& client)
    : client_(client), state_(std::make_unique<State>()) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot start the HTTP client");
  const FetchSettings& settings = client.settings_;
  try {
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file"));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, client.headers_));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent));
    // An empty cookie file turns the cookie engine on; the client's handles share one jar,
    // kept for the client's life.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(client.share_)));
    // No proxy, not even one named in the environment.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    // Of several transfers started at once, a new one waits to learn whether the connection
    // being opened can carry several at once (HTTP/2) before it opens one more.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.totalSeconds));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(settings.maxBytes)));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<Transfer*>(state_.get())));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<Transfer*>(state_.get())));
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, state_->errorText));
  } catch (...) {
    curl_easy_cleanup(curl);
    throw;
  }
  curl_ = curl;
}

QuoteTransfer::~QuoteTransfer() {
  Abandon();
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::optional<FetchResult> QuoteTransfer::Start(const std::string& url,
                                                const std::filesystem::path& destination,
                                                const RunControl& control) {
  CURL* curl = static_cast<CURL*>(curl_);
  State& t = *state_;
  static_cast<Transfer&>(t) = Transfer{};
  t.curl = curl;
  t.control = control;
  t.fileUrl = IsFileUrl(url);
  t.maxBytes = client_.settings_.maxBytes;
  t.destination = destination;
  t.part = PartPathOf(destination);
  t.errorText[0] = '\0';
  httpStatus_ = 0;
  retryAfter_ = -1;
  t.file = std::fopen(t.part.string().c_str(), "wb");
  if (!t.file) {
    return FetchResult{FetchStatus::kFailed, "ファイル " + t.part.string() + " を作れません (" +
                                                 std::generic_category().message(errno) + ")"};
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  return std::nullopt;
}

FetchResult QuoteTransfer::Finish(int curlCode) {
  CURL* curl = static_cast<CURL*>(curl_);
  State& t = *state_;
  const auto rc = static_cast<CURLcode>(curlCode);
  const char* errorText = t.errorText;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  httpStatus_ = code;
  curl_off_t retryAfter = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
    retryAfter_ = retryAfter;
  const std::filesystem::path& part = t.part;
  const RunControl& control = t.control;

  const bool closed = std::fclose(t.file) == 0;
  t.file = nullptr;
  FetchResult result;
  if (rc == CURLE_ABORTED_BY_CALLBACK && control.Cancelled()) {
    result = {FetchStatus::kCancelled, "中止しました"};
  } else if (t.fileUrl && rc == CURLE_FILE_COULDNT_READ_FILE) {
    result = {FetchStatus::kNotFound, "ファイルがありません"};
  } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result = {FetchStatus::kFailed, "データが上限の " +
                                        std::to_string(client_.settings_.maxBytes >> 20) +
                                        " MiB を超えています"};
  } else if (t.writeFailed) {
    result = {FetchStatus::kFailed, "ファイル " + part.string() + " に書き込めません"};
  } else if (rc == CURLE_WRITE_ERROR && !t.keepBody && (code == 404 || code == 410)) {
    // An oversized error page: still a definite "not found".
    result = {FetchStatus::kNotFound, "HTTP " + std::to_string(code)};
  } else if (rc != CURLE_OK) {
    result = {FetchStatus::kFailed,
              TransferErrorText(rc, *errorText ? errorText : curl_easy_strerror(rc))};
    result.unreachable = IsUnreachableError(rc);
  } else if (t.fileUrl ? code != 0 : code != 200) {
    result = {code == 404 || code == 410 ? FetchStatus::kNotFound : FetchStatus::kFailed,
              "サーバーの応答が HTTP " + std::to_string(code) + " でした"};
  } else if (!closed) {
    result = {FetchStatus::kFailed, "ファイル " + part.string() + " に書き込めません"};
  } else {
    return {FetchStatus::kOk, {}};  // the body waits for PlaceFetchedBody
  }
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  return result;
}

void QuoteTransfer::Abandon() {
  if (!state_->file) return;
  std::fclose(state_->file);
  state_->file = nullptr;
  std::error_code ignored;
  std::filesystem::remove(state_->part, ignored);
}

FetchResult PlaceFetchedBody(const std::filesystem::path& destination) {
  const std::filesystem::path part = PartPathOf(destination);
  try {
    ReplaceFile(part, destination);  // flushed with the run's other cache files at its end
    return {FetchStatus::kOk, {}};
  } catch (const std::exception& e) {
    DropFetchedBody(destination);
    return {FetchStatus::kFailed, e.what()};
  }
}

void DropFetchedBody(const std::filesystem::path& destination) {
  std::error_code ignored;
  std::filesystem::remove(PartPathOf(destination), ignored);
}

}  // namespace torivane
