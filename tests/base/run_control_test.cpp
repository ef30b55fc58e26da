#include "base/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace torivane {
namespace {

TEST(ParallelFor, RunsEveryIndexOnceAndCountsOnTheCallingThread) {
  for (const int count : {0, 1, 5, 20000}) {
    SCOPED_TRACE(count);
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count + 1]);
    for (int i = 0; i <= count; ++i) runs[i] = 0;
    const std::thread::id caller = std::this_thread::get_id();
    int lastDone = 0;
    bool rising = true, onCaller = true;
    const bool finished = ParallelFor(
        count, {}, [&](int i) { runs[i].fetch_add(1); },
        [&](int done) {
          rising = rising && done > lastDone && done <= count;
          onCaller = onCaller && std::this_thread::get_id() == caller;
          lastDone = done;
        });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(rising);
    EXPECT_TRUE(onCaller);
    for (int i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i;
    EXPECT_EQ(runs[count].load(), 0);
  }
}

TEST(ParallelFor, StopsSoonAfterTheCancelFlag) {
  constexpr int kCount = 200000;
  std::atomic<bool> cancel{false};
  RunControl control;
  control.cancel = &cancel;
  std::atomic<int> ran{0};
  EXPECT_FALSE(ParallelFor(kCount, control,
                           [&](int i) {
                             ran.fetch_add(1);
                             if (i == 100) cancel = true;
                           },
                           {}));
  EXPECT_GT(ran.load(), 100);
  EXPECT_LT(ran.load(), kCount);

  // A flag already set runs nothing.
  ran = 0;
  EXPECT_FALSE(ParallelFor(10, control, [&](int) { ran.fetch_add(1); }, {}));
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace torivane
