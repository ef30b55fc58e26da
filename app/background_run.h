// One long run at a time on a worker thread, reported back on the thread that owns the object.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <variant>

#include "app/sample_market.h"
#include "base/run_control.h"
#include "predict/chance_run.h"
#include "predict/prediction_run.h"
#include "predict/scan_run.h"
#include "update/update_run.h"

namespace torivane {

// What a run returns: one of the window's runs' outcomes. The window takes it apart with
// std::visit, so a run added here that the window does not show fails to compile.
using RunOutcome =
    std::variant<UpdateOutcome, PredictionOutcome, ChanceOutcome, ScanOutcome, SampleOutcome>;

class BackgroundRun : public QObject {
  Q_OBJECT

 public:
  // The work of a run, called on the worker thread. What it returns reaches `finished`;
  // what it throws reaches `failed`.
  using Work = std::function<RunOutcome(const RunControl& control)>;

  explicit BackgroundRun(QObject* parent = nullptr);
  // Stops a run under way, without signals.
  ~BackgroundRun() override;

  // Starts `work` on a new worker thread and emits runningChanged(true). Throws, with
  // nothing started and no signal, when a run is under way or the thread cannot start.
  void Start(Work work);
  // Asks the run to stop at its next cancel check; it ends through `finished` or `failed`.
  void Cancel();
  // Cancels the run and waits for its thread. Emits runningChanged(false) when a run was
  // under way; no other signal of that run comes afterwards.
  void Stop();
  bool Running() const { return static_cast<bool>(state_); }

 signals:
  // True once a run has started, false once it is over (before finished or failed).
  void runningChanged(bool running);
  // The run's newest count of units done out of its total; reports that come faster than
  // the owner's thread takes them are dropped for the newest, and none come once the run
  // was asked to stop.
  void progress(int done, int total);
  // The newest status text among those reports (reports without one leave it as it was).
  void status(const QString& text);
  // The bytes of the run's transfers under way received so far, their size (0 while one is
  // unknown) and how many days are in flight, coalesced like `status`.
  void transfer(qint64 received, qint64 total, int days);
  // The value the work returned.
  void finished(const torivane::RunOutcome& outcome);
  // The message of what the work threw (empty for a failure without one).
  void failed(const QString& message);

 private:
  struct State;

  void PostReport(const std::shared_ptr<State>& state);
  void DeliverReport(const std::shared_ptr<State>& state);
  void End(const std::shared_ptr<State>& state);

  std::thread worker_;
  std::shared_ptr<State> state_;  // of the run under way; empty when none
};

}  // namespace torivane
