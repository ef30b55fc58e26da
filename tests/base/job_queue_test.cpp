/*
 * Checks JobQueue through the futures that Post returns: values and exceptions come back through
 * them, and a single worker starts jobs in the order they were posted. RunOneHere lets a waiting
 * caller run the oldest job that has not started on its own thread, and returns false once nothing
 * is waiting. Leaving the queue's scope waits for running jobs, drops the rest and settles every
 * future.
 */
#include "base/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace torivane {
namespace {

TEST(JobQueue, ResultsAndExceptionsComeBackThroughTheFutures) {
  JobQueue queue(2);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 50; ++i) results.push_back(queue.Post([i] { return i * i; }));
  // Posted after the fifty squares, so its exception is stored in the future and only comes back
  // when get is called.
  std::future<std::string> failed =
      queue.Post([]() -> std::string { throw std::runtime_error("書けません"); });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
  try {
    failed.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "書けません");
  }
}

TEST(JobQueue, JobsStartInTheOrderPosted) {
  // With one worker the jobs run one after another, so `order` needs no lock, and its order is the
  // starting order.
  JobQueue queue(1);
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 20; ++i) done.push_back(queue.Post([&order, i] { order.push_back(i); }));
  // Waiting on every future before reading `order` makes each push visible to this thread.
  for (auto& d : done) d.get();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

// A caller waiting for a result takes the oldest job not yet started and runs it itself.
TEST(JobQueue, RunOneHereRunsTheOldestWaitingJobOnTheCallingThread) {
  JobQueue queue(1);
  std::atomic<bool> release{false};
  std::atomic<bool> busy{false};
  std::future<void> blocker = queue.Post([&] {
    busy = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!busy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::future<std::thread::id> first = queue.Post([] { return std::this_thread::get_id(); });
  std::future<int> second = queue.Post([] { return 2; });
  EXPECT_TRUE(queue.RunOneHere());
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(first.get(), std::this_thread::get_id());
  EXPECT_TRUE(queue.RunOneHere());
  EXPECT_EQ(second.get(), 2);
  // Both queued jobs have been taken, so nothing is left to run.
  EXPECT_FALSE(queue.RunOneHere());
  // Without this release, `blocker.get()` would wait forever on the spinning job.
  release = true;
  blocker.get();
}

// Leaving waits for the jobs under way and drops the rest: every future is settled after it,
// each with its job's result or a broken promise, and no job runs later.
TEST(JobQueue, DestroyingWaitsForRunningJobsAndSettlesEveryFuture) {
  std::atomic<int> finished{0};
  std::atomic<bool> release{false};
  std::vector<std::future<void>> jobs;
  std::thread releaser;
  {
    JobQueue queue(2);
    for (int i = 0; i < 10; ++i) {
      jobs.push_back(queue.Post([&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++finished;
      }));
    }
    // The destructor at the end of the scope waits for the two running jobs, and only this thread
    // can free them.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }
  // Read after destruction, so `atEnd` counts the jobs that ran before the queue was gone.
  const int atEnd = finished.load();
  int ran = 0;
  for (auto& job : jobs) {
    ASSERT_EQ(job.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    try {
      job.get();
      ++ran;
    } catch (const std::future_error&) {
    }
  }
  releaser.join();
  // The two checks together show that each finished job's future holds its result, and that no
  // dropped job ran after the destructor.
  EXPECT_EQ(ran, atEnd);
  EXPECT_EQ(finished.load(), atEnd);
}

}  // namespace
}  // namespace torivane
