#include "update/quote_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/file_io.h"
#include "update/curl_on_demand.h"
#include "update/quote_url.h"

namespace torivane {

namespace {

constexpr const char kAcceptHeader[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
// The body of an error answer is read and dropped (keeping the connection usable), up to this.
constexpr int64_t kMaxDiscardedBytes = int64_t{1} << 20;
// file:// files are copied in pieces of this size, the cancel flag polled between them.
constexpr size_t kFileChunk = size_t{1} << 16;

void InitCurlOnce() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    const std::string cause = CurlLoadError();
    throw std::runtime_error("通信ライブラリを初期化できません" +
                             (cause.empty() ? std::string() : " (" + cause + ")"));
  }
}

// Why a complete answer is no ZIP archive, or empty text when it may be one: a ZIP archive
// starts with a local file header ("PK\3\4") or, when it holds nothing, the end record
// ("PK\5\6"), and is never shorter than kMinDataFileSize.
std::string NotAnArchiveCause(std::string_view head, int64_t size, const std::string& type) {
  if (size == 0) return "サーバーの応答が空でした";
  if (size < kMinDataFileSize) {
    return "サーバーの応答が短すぎて ZIP 書庫ではありません (" + std::to_string(size) + " バイト)";
  }
  if (head.starts_with(std::string_view("PK\3\4", 4)) ||
      head.starts_with(std::string_view("PK\5\6", 4)))
    return {};
  std::string cause = "サーバーの応答が ZIP 書庫ではありません";
  if (!type.empty()) cause += " (" + type + ")";
  return cause;
}

struct Transfer {
  CURL* curl = nullptr;
  TempFileWriter* file = nullptr;
  RunControl control;
  bool statusChecked = false;
  bool keepBody = false;
  bool tooLarge = false;
  std::string writeError;  // why the body could not be written
  std::string head;        // the body's first bytes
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
    t->keepBody = code == 200;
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
  try {
    t->file->Write(std::string_view(data, bytes));
  } catch (const std::exception& e) {
    t->writeError = e.what();
    return 0;
  }
  if (t->head.size() < 4) t->head.append(data, std::min(bytes, 4 - t->head.size()));
  t->written += static_cast<int64_t>(bytes);
  return bytes;
}

int OnProgress(void* userdata, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(userdata);
  if (received > 0) t->control.ReportTransfer(received, total);
  return t->control.Cancelled() ? 1 : 0;
}

// Whether the transfer on `curl` ended before a connection to the server was made.
bool NeverConnected(CURL* curl) {
  curl_off_t connect = 0;
  return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect == 0;
}

void SetOrThrow(CURLcode rc) {
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("通信ライブラリを設定できません (") +
                             curl_easy_strerror(rc) + ")");
  }
}

}  // namespace

struct QuoteTransfer::State : Transfer {
  std::unique_ptr<TempFileWriter> body;  // from Start until the body is taken or dropped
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

bool IsServerFailure(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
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
    throw std::runtime_error("通信を開始できません");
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
  if (IsFileUrl(url)) return FetchFile(url, destination, control);
  std::lock_guard lock(mutex_);
  if (auto failed = own_->Start(url, destination, control)) return *failed;
  const CURLcode rc = curl_easy_perform(static_cast<CURL*>(own_->handle()));
  const FetchResult result = own_->Finish(rc);
  if (result.status != FetchStatus::kOk) return result;
  return PlaceFetchedBody(*own_->TakeBody());
}

FetchResult QuoteClient::FetchFile(const std::string& url, const std::filesystem::path& destination,
                                   const RunControl& control) const {
  const std::optional<std::filesystem::path> path = FileUrlPath(url);
  if (!path)
    return {FetchStatus::kFailed, "アドレスの形式が正しくありません (" + UrlForDisplay(url) + ")"};
  try {
    // Opened without waiting: a pipe or device in the folder fails at once, and only a
    // file that is not there is "not found"; a file that cannot be read fails the day.
    std::optional<FileReader> in = FileReader::OpenIfNoEntry(*path);
    if (!in) return {FetchStatus::kNotFound, "ファイルがありません"};
    TempFileWriter body(destination);
    std::string chunk(kFileChunk, '\0');
    std::string head;
    int64_t total = 0;
    for (;;) {
      if (control.Cancelled()) return {FetchStatus::kCancelled, "中止しました"};
      const size_t n = in->Read(chunk.data(), chunk.size());
      if (n == 0) break;
      total += static_cast<int64_t>(n);
      if (total > settings_.maxBytes) {
        return {FetchStatus::kFailed, "データが上限の " + std::to_string(settings_.maxBytes >> 20) +
                                          " MiB を超えています"};
      }
      if (head.size() < 4) head.append(chunk.data(), std::min(n, 4 - head.size()));
      body.Write(std::string_view(chunk.data(), n));
      control.ReportTransfer(total, static_cast<int64_t>(in->size()));
    }
    if (std::string cause = NotAnArchiveCause(head, total, {}); !cause.empty())
      return {FetchStatus::kFailed, cause};
    body.Commit(Durability::kUnflushed);
    return {FetchStatus::kOk, {}};
  } catch (const std::exception& e) {
    return {FetchStatus::kFailed, e.what()};
  }
}

QuoteTransfer::QuoteTransfer(QuoteClient& client)
    : client_(client), state_(std::make_unique<State>()) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("通信を開始できません");
  const FetchSettings& settings = client.settings_;
  try {
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    // file:// addresses are read by QuoteClient::FetchFile, through the file layer.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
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
    // libcurl opens no ~/.netrc of its own (a pipe there would block every transfer): the
    // caller hands over the login it found.
    SetOrThrow(curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
    if (settings.login) {
      SetOrThrow(curl_easy_setopt(curl, CURLOPT_USERNAME, settings.login->user.c_str()));
      SetOrThrow(curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.login->password.c_str()));
    }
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
  t.body.reset();
  static_cast<Transfer&>(t) = Transfer{};
  t.curl = curl;
  t.control = control;
  t.maxBytes = client_.settings_.maxBytes;
  t.errorText[0] = '\0';
  httpStatus_ = 0;
  retryAfter_ = -1;
  try {
    t.body = std::make_unique<TempFileWriter>(destination);
  } catch (const std::exception& e) {
    return FetchResult{FetchStatus::kFailed, e.what()};
  }
  t.file = t.body.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Over https, of several transfers started at once, a new one waits to learn whether the
  // connection being opened can carry several at once (HTTP/2) before it opens one more.
  // Plain http is HTTP/1.1 here: waiting would only hold the others back until the first
  // answer, their time running out before they ever asked.
  const bool https = url.size() >= 8 && (url[4] == 's' || url[4] == 'S') && url[5] == ':';
  curl_easy_setopt(curl, CURLOPT_PIPEWAIT, https ? 1L : 0L);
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
  const char* contentType = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
  const RunControl& control = t.control;
  const int64_t maxBytes = client_.settings_.maxBytes;

  FetchResult result;
  if (rc == CURLE_ABORTED_BY_CALLBACK && control.Cancelled()) {
    result = {FetchStatus::kCancelled, "中止しました"};
  } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result = {FetchStatus::kFailed,
              "データが上限の " + std::to_string(maxBytes >> 20) + " MiB を超えています"};
  } else if (!t.writeError.empty()) {
    result = {FetchStatus::kFailed, t.writeError};
  } else if (rc == CURLE_WRITE_ERROR && !t.keepBody && (code == 404 || code == 410)) {
    // An oversized error page: still a definite "not found".
    result = {FetchStatus::kNotFound, "HTTP " + std::to_string(code)};
  } else if (rc == CURLE_OPERATION_TIMEDOUT && NeverConnected(curl)) {
    // The time ran out before a connection to the server was had: say so, not the step
    // (resolving, connecting) libcurl happened to be at when it gave up.
    curl_off_t micros = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros);
    result = {
        FetchStatus::kFailed,
        TransferErrorText(rc, "サーバーに接続できないまま " +
                                  std::to_string((micros + 500000) / 1000000) + " 秒が過ぎました")};
    result.serverFailed = true;
  } else if (rc != CURLE_OK) {
    result = {FetchStatus::kFailed,
              TransferErrorText(rc, *errorText ? errorText : curl_easy_strerror(rc))};
    result.serverFailed = IsServerFailure(rc);
  } else if (code == 401 || code == 403) {
    result = {FetchStatus::kFailed, "サーバーがログインを拒否しました (HTTP " +
                                        std::to_string(code) +
                                        ")。ユーザー名とパスワードを確認してください"};
    result.loginRefused = true;
  } else if (code != 200) {
    result = {code == 404 || code == 410 ? FetchStatus::kNotFound : FetchStatus::kFailed,
              "サーバーの応答が HTTP " + std::to_string(code) + " でした"};
    result.serverFailed = code >= 500 || code == 429;
  } else if (const std::string cause =
                 NotAnArchiveCause(t.head, t.written, contentType ? contentType : "");
             !cause.empty()) {
    result = {FetchStatus::kFailed, cause};
  } else {
    t.file = nullptr;
    return {FetchStatus::kOk, {}};  // the body waits for TakeBody
  }
  Abandon();
  return result;
}

std::unique_ptr<TempFileWriter> QuoteTransfer::TakeBody() {
  if (state_->file) return nullptr;  // a transfer under way, or one that failed
  return std::move(state_->body);
}

void QuoteTransfer::Abandon() {
  state_->file = nullptr;
  state_->body.reset();  // removes the temporary file
}

FetchResult PlaceFetchedBody(TempFileWriter& body) {
  try {
    body.Commit(Durability::kUnflushed);  // the reader checks cached archives
    return {FetchStatus::kOk, {}};
  } catch (const std::exception& e) {
    return {FetchStatus::kFailed, e.what()};
  }
}

}  // namespace torivane
