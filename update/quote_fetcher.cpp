#include "update/quote_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>

#include "update/quote_url.h"

namespace torivane {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the fetcher waits for the network without looking at the cancel flag.
constexpr int kPollMilliseconds = 100;

// A connection that the server closed or reset before it sent anything.
bool IsUnansweredConnection(int curlCode) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct QuoteFetcher::Job {
  enum class State { kWaiting, kRunning, kDone, kHandedOut };

  FetchJob what;
  State state = State::kWaiting;
  FetchResult result;                    // kDone: the outcome
  std::unique_ptr<TempFileWriter> body;  // kDone with kOk: the body, beside the destination
  int retries = 0;
  int startedWith = 0;  // the connections allowed when it last started
  Clock::time_point notBefore{};
  Slot* slot = nullptr;  // kRunning: where
};

struct QuoteFetcher::Slot {
  std::unique_ptr<QuoteTransfer> transfer;
  Job* job = nullptr;  // the job under way, if any
  int64_t received = 0;
  int64_t total = 0;
};

QuoteFetcher::QuoteFetcher(QuoteClient& client, std::vector<FetchJob> plan,
                           const RunControl& control)
    : client_(client),
      reserved_(client.Reserve()),
      control_(control),
      connections_(std::clamp(client.settings().connections, kMinConnections, kMaxConnections)) {
  for (FetchJob& what : plan) {
    jobs_.push_back(std::make_unique<Job>());
    jobs_.back()->what = std::move(what);
  }
  CURLM* multi = curl_multi_init();
  if (!multi) throw std::runtime_error("cannot start the HTTP client");
  multi_ = multi;
  // At most the setting's number of connections to the server; where it speaks HTTP/2 the
  // transfers share one.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections_));
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections_));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

QuoteFetcher::~QuoteFetcher() {
  for (auto& job : jobs_) Stop(*job);
  for (auto& slot : slots_) slot->transfer.reset();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

size_t QuoteFetcher::FindOrAdd(const std::string& url, const std::filesystem::path& destination) {
  for (size_t i = next_; i < jobs_.size(); ++i) {
    if (jobs_[i]->what.destination == destination && jobs_[i]->what.url == url) return i;
  }
  auto job = std::make_unique<Job>();
  job->what = {url, destination};
  jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(next_), std::move(job));
  return next_;
}

void QuoteFetcher::Stop(Job& job) {
  if (job.state == Job::State::kRunning) {
    Slot& slot = *job.slot;
    curl_multi_remove_handle(static_cast<CURLM*>(multi_),
                             static_cast<CURL*>(slot.transfer->handle()));
    slot.transfer->Abandon();
    slot.job = nullptr;
    job.slot = nullptr;
  }
  job.body.reset();  // a body never asked for is removed
  job.state = Job::State::kHandedOut;
}

void QuoteFetcher::StartDue(Clock::time_point now) {
  if (now < quietUntil_ || refusal_) return;
  int running = 0;
  for (const auto& slot : slots_) running += slot->job != nullptr;
  // In serial mode only the job asked for runs; else the next few, while the caller reads
  // the days before them.
  const int limit = Serial() ? 1 : connections_;
  const size_t ahead = Serial() ? 1 : 2 * static_cast<size_t>(connections_);
  for (size_t i = next_; i < jobs_.size() && i < next_ + ahead && running < limit; ++i) {
    Job& job = *jobs_[i];
    if (job.state != Job::State::kWaiting || now < job.notBefore) continue;
    // A file:// address is read when asked for, through the file layer.
    if (IsFileUrl(job.what.url)) continue;
    Slot* slot = nullptr;
    for (auto& s : slots_) {
      if (!s->job) slot = s.get();
    }
    if (!slot) {
      slots_.push_back(std::make_unique<Slot>());
      slot = slots_.back().get();
      slot->transfer = std::make_unique<QuoteTransfer>(client_);
    }
    RunControl control;
    control.cancel = control_.cancel;
    control.transfer = [this, slot](int64_t received, int64_t total, int) {
      if (received > slot->received) lastByte_ = Clock::now();
      slot->received = received;
      slot->total = total;
      ReportBytes();
    };
    slot->received = 0;
    slot->total = 0;
    if (auto failed = slot->transfer->Start(job.what.url, job.what.destination, control)) {
      job.result = *failed;
      job.state = Job::State::kDone;
      continue;
    }
    const CURLMcode rc = curl_multi_add_handle(static_cast<CURLM*>(multi_),
                                               static_cast<CURL*>(slot->transfer->handle()));
    if (rc != CURLM_OK) {
      slot->transfer->Abandon();
      job.result = {FetchStatus::kFailed,
                    std::string("通信を始められません (") + curl_multi_strerror(rc) + ")"};
      job.state = Job::State::kDone;
      continue;
    }
    job.state = Job::State::kRunning;
    job.startedWith = connections_;
    job.slot = slot;
    slot->job = &job;
    ++running;
  }
}

void QuoteFetcher::Finished(Slot& slot, int curlCode) {
  Job& job = *slot.job;
  curl_multi_remove_handle(static_cast<CURLM*>(multi_),
                           static_cast<CURL*>(slot.transfer->handle()));
  FetchResult result = slot.transfer->Finish(curlCode);
  slot.job = nullptr;
  job.slot = nullptr;
  const long status = slot.transfer->httpStatus();
  if (result.status == FetchStatus::kFailed && status == 0 && IsUnansweredConnection(curlCode) &&
      (connections_ > 1 || job.startedWith > connections_)) {
    // The connection was closed or reset before any answer: a server that takes fewer
    // connections than we opened. Half as many from now on (down to one), and the day asked
    // again; a transfer that started before the last halving only starts again.
    if (job.startedWith <= connections_) {
      connections_ = std::max(kMinConnections, connections_ / 2);
      CURLM* multi = static_cast<CURLM*>(multi_);
      curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections_));
      curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(connections_));
    }
    job.state = Job::State::kWaiting;
    return;
  }
  if (result.status == FetchStatus::kFailed && (status == 429 || status == 503)) {
    // The server is busy: from now on one request at a time, none before the time it names.
    slowedDown_ = true;
    const int64_t asked = slot.transfer->retryAfterSeconds();
    const std::chrono::seconds wait =
        asked >= 0 ? std::chrono::seconds(std::min<int64_t>(asked, kMaxRetryWait.count() + 1))
                   : kRetryWaitWithoutHint;
    if (wait <= kMaxRetryWait) {
      quietUntil_ = std::max(quietUntil_, Clock::now() + wait);
      if (job.retries < kMaxRetriesPerDay) {
        ++job.retries;
        job.notBefore = quietUntil_;
        job.state = Job::State::kWaiting;
        return;
      }
    } else {
      result.detail += " (" + std::to_string(asked) + " 秒待つよう求められました)";
    }
  }
  if (result.loginRefused && !refusal_) refusal_ = result;
  if (result.status == FetchStatus::kOk) job.body = slot.transfer->TakeBody();
  job.result = std::move(result);
  job.state = Job::State::kDone;
}

void QuoteFetcher::ReportBytes() const {
  int64_t received = 0;
  int64_t total = 0;
  bool sized = true;
  int days = 0;
  for (const auto& slot : slots_) {
    if (!slot->job) continue;
    ++days;
    received += slot->received;
    total += slot->total;
    sized = sized && slot->total > 0;
  }
  if (received > 0) control_.ReportTransfer(received, sized ? total : 0, days);
}

FetchResult QuoteFetcher::Fetch(const std::string& url, const std::filesystem::path& destination) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  const size_t index = FindOrAdd(url, destination);
  // Planned transfers the caller went past are not wanted after all.
  for (size_t i = next_; i < index; ++i) Stop(*jobs_[i]);
  next_ = index;
  Job& job = *jobs_[index];
  if (IsFileUrl(url)) {
    job.state = Job::State::kHandedOut;
    ++next_;
    return client_.FetchFile(url, destination, control_);
  }

  const auto drive = [&] {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      for (auto& slot : slots_) {
        if (slot->job && slot->transfer->handle() == message->easy_handle) {
          Finished(*slot, message->data.result);
          break;
        }
      }
    }
  };
  const Clock::time_point waitStart = Clock::now();
  const auto notice = std::chrono::seconds(client_.settings().waitNoticeSeconds);
  int64_t reported = -1;
  while (job.state != Job::State::kDone) {
    if (control_.Cancelled()) return {FetchStatus::kCancelled, "中止しました"};
    if (waiting_) {
      // Waited without a byte since the wait began or since the last byte came.
      const Clock::time_point now = Clock::now();
      const auto waited =
          std::chrono::duration_cast<std::chrono::seconds>(now - std::max(waitStart, lastByte_));
      if (waited >= notice && waited.count() != reported) {
        reported = waited.count();
        waiting_(static_cast<int>(reported));
      }
    }
    if (refusal_ && job.state == Job::State::kWaiting) {
      job.state = Job::State::kHandedOut;
      ++next_;
      return *refusal_;
    }
    StartDue(Clock::now());
    drive();
    if (job.state == Job::State::kDone) break;
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }

  job.state = Job::State::kHandedOut;
  ++next_;
  FetchResult result = std::move(job.result);
  if (result.status == FetchStatus::kOk) result = PlaceFetchedBody(*job.body);
  job.body.reset();
  if (!Serial()) {
    // The next transfers set off while the caller reads this day.
    StartDue(Clock::now());
    drive();
  }
  return result;
}

}  // namespace torivane
