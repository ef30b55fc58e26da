// The run object under the window's long runs: what reaches the owner's thread, and when.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/background_run.h"
#include "tests/support/wait_until.h"

namespace torivane {
namespace {

// A run's outcome that carries the number `n`, for telling outcomes apart.
RunOutcome Numbered(int n) {
  PredictionOutcome outcome;
  outcome.statusText = std::to_string(n);
  return outcome;
}

// Every signal of a run, in the order it came, as one line each.
struct Recorder {
  explicit Recorder(BackgroundRun& run) {
    QObject::connect(&run, &BackgroundRun::runningChanged,
                     [this](bool running) { events.push_back(running ? "running" : "ended"); });
    QObject::connect(&run, &BackgroundRun::status, [this](const QString& text) {
      events.push_back("status " + text.toStdString());
    });
    QObject::connect(&run, &BackgroundRun::progress, [this](int done, int total) {
      events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    });
    QObject::connect(&run, &BackgroundRun::transfer, [this](qint64 received, qint64 total) {
      events.push_back("bytes " + std::to_string(received) + "/" + std::to_string(total));
    });
    QObject::connect(&run, &BackgroundRun::finished, [this](const RunOutcome& outcome) {
      const auto* numbered = std::get_if<PredictionOutcome>(&outcome);
      events.push_back("finished " + (numbered ? numbered->statusText : std::string("?")));
    });
    QObject::connect(&run, &BackgroundRun::failed, [this](const QString& message) {
      events.push_back("failed [" + message.toStdString() + "]");
    });
  }
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(BackgroundRunTest, ReportsComeCoalescedToTheNewestAndBeforeTheEnd) {
  BackgroundRun run;
  Recorder recorder(run);
  std::atomic<bool> workDone{false};
  run.Start([&](const RunControl& control) {
    for (int i = 1; i <= 500; ++i) {
      control.Report(i, 500, "text " + std::to_string(i));
      control.ReportTransfer(i * 1000, 0);
    }
    workDone = true;
    return Numbered(42);
  });
  EXPECT_TRUE(run.Running());
  // The owner's thread takes no events until the work is over: every report but the newest
  // is dropped, and the newest still comes before the run's end, so an outcome shown on
  // `finished` is never overwritten by a late progress text.
  while (!workDone) QThread::msleep(2);
  ASSERT_TRUE(WaitUntil([&] { return !run.Running(); }));
  EXPECT_EQ(recorder.events, (Events{"running", "status text 500", "progress 500/500",
                                     "bytes 500000/0", "ended", "finished 42"}));
}

TEST(BackgroundRunTest, AFailureOfTheWorkComesAsFailedWithItsMessage) {
  struct Case {
    std::function<void()> fail;
    std::string event;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("ファイルが読めません"); }, "failed [ファイルが読めません]"},
      {[] { throw 7; }, "failed []"},
  };
  for (const Case& c : cases) {
    BackgroundRun run;
    Recorder recorder(run);
    run.Start([&](const RunControl&) {
      c.fail();
      return Numbered(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return !run.Running(); }));
    EXPECT_EQ(recorder.events, (Events{"running", "ended", c.event}));
  }
}

// Runs until cancelled, reporting as it goes.
BackgroundRun::Work UntilCancelled(std::atomic<bool>& sawCancel) {
  return [&sawCancel](const RunControl& control) {
    for (int i = 0; !control.Cancelled(); ++i) {
      control.Report(i, 0, "step " + std::to_string(i));
      QThread::msleep(1);
    }
    sawCancel = true;
    return Numbered(5);
  };
}

TEST(BackgroundRunTest, StopCancelsWaitsAndSilencesTheRun) {
  BackgroundRun run;
  Recorder recorder(run);
  std::atomic<bool> sawCancel{false};
  run.Start(UntilCancelled(sawCancel));
  ASSERT_TRUE(WaitUntil([&] { return recorder.events.size() >= 2; }));
  run.Stop();
  // The work has seen the cancel and its thread is gone when Stop returns.
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(run.Running());
  const Events atStop = recorder.events;
  EXPECT_EQ(atStop.back(), "ended");
  // Reports and the end the worker queued before it stopped reach no one.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  EXPECT_EQ(recorder.events, atStop);
}

TEST(BackgroundRunTest, CancelEndsTheRunThroughFinishedAndASecondStartIsRefused) {
  BackgroundRun run;
  Recorder recorder(run);
  std::atomic<bool> sawCancel{false};
  run.Start(UntilCancelled(sawCancel));
  bool secondRan = false;
  EXPECT_THROW(run.Start([&](const RunControl&) {
    secondRan = true;
    return Numbered(0);
  }),
               std::logic_error);
  run.Cancel();
  ASSERT_TRUE(WaitUntil([&] { return !run.Running(); }));
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(secondRan);
  ASSERT_GE(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events.front(), "running");
  EXPECT_EQ(Events(recorder.events.end() - 2, recorder.events.end()),
            (Events{"ended", "finished 5"}));
}

}  // namespace
}  // namespace torivane
