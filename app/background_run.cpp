#include "app/background_run.h"

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace torivane {

// What the worker thread and the owner's thread share for one run. Reports queued for a run
// that was stopped, or for an earlier run, see that it is no longer the current state and
// are dropped.
struct BackgroundRun::State {
  std::atomic<bool> cancel{false};

  std::mutex mutex;  // guards the reports below
  std::optional<std::string> status;
  std::optional<std::pair<int, int>> fraction;
  std::optional<std::tuple<int64_t, int64_t, int>> transfer;
  bool posted = false;  // a delivery of the reports waits in the owner's event queue

  // Written by the worker before it ends; read once it is joined.
  std::optional<RunOutcome> outcome;
  bool failed = false;
  std::string message;
};

BackgroundRun::BackgroundRun(QObject* parent) : QObject(parent) {}

BackgroundRun::~BackgroundRun() {
  // The owner may be half destroyed by now: tell it nothing.
  blockSignals(true);
  Stop();
}

void BackgroundRun::Start(Work work) {
  if (state_) throw std::logic_error("処理の実行中です");
  auto state = std::make_shared<State>();
  worker_ = std::thread([this, state, work = std::move(work)] {
    RunControl control;
    control.cancel = &state->cancel;
    control.progress = [this, state](const RunProgress& progress) {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!progress.text.empty()) state->status = progress.text;
        state->fraction = std::make_pair(progress.done, progress.total);
      }
      PostReport(state);
    };
    control.transfer = [this, state](int64_t received, int64_t total, int days) {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->transfer = std::make_tuple(received, total, days);
      }
      PostReport(state);
    };
    try {
      state->outcome = work(control);
    } catch (const std::exception& e) {
      state->failed = true;
      state->message = e.what();
    } catch (...) {
      state->failed = true;
    }
    QMetaObject::invokeMethod(
        this, [this, state] { End(state); }, Qt::QueuedConnection);
  });
  // Only once the worker exists: a thread that could not start leaves nothing running. The
  // run's end comes back through the event loop, so after this.
  state_ = std::move(state);
  emit runningChanged(true);
}

void BackgroundRun::Cancel() {
  if (state_) state_->cancel.store(true);
}

void BackgroundRun::Stop() {
  if (!state_) return;
  state_->cancel.store(true);
  if (worker_.joinable()) worker_.join();
  state_.reset();
  emit runningChanged(false);
}

void BackgroundRun::PostReport(const std::shared_ptr<State>& state) {
  // Only the newest report matters; at most one delivery waits in the event queue at a time.
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->posted) return;
  state->posted = true;
  QMetaObject::invokeMethod(
      this, [this, state] { DeliverReport(state); }, Qt::QueuedConnection);
}

void BackgroundRun::DeliverReport(const std::shared_ptr<State>& state) {
  std::optional<std::string> text;
  std::optional<std::pair<int, int>> fraction;
  std::optional<std::tuple<int64_t, int64_t, int>> bytes;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    text = std::exchange(state->status, std::nullopt);
    fraction = std::exchange(state->fraction, std::nullopt);
    bytes = std::exchange(state->transfer, std::nullopt);
    state->posted = false;
  }
  // A run asked to stop says nothing more: its last count must not cover the text that
  // says it is stopping.
  if (state != state_ || state->cancel.load()) return;
  if (text) emit status(QString::fromStdString(*text));
  if (fraction && state == state_) emit progress(fraction->first, fraction->second);
  if (bytes && state == state_)
    emit transfer(std::get<0>(*bytes), std::get<1>(*bytes), std::get<2>(*bytes));
}

void BackgroundRun::End(const std::shared_ptr<State>& state) {
  // Every report of the run was queued before this, so none is left to deliver.
  if (state != state_) return;
  if (worker_.joinable()) worker_.join();
  state_.reset();
  emit runningChanged(false);
  if (state->failed || !state->outcome) {
    emit failed(QString::fromStdString(state->message));
  } else {
    emit finished(*state->outcome);
  }
}

}  // namespace torivane
