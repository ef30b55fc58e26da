#include "base/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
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

namespace torivane {
namespace {

// An exception on a helper thread reaches the caller (it would otherwise end the program),
// and so does one on the calling thread; in both cases the run stops early.
TEST(ParallelFor, CarriesTheFirstExceptionToTheCaller) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no helper threads";
  constexpr int kCount = 100000;
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool onHelper : {true, false}) {
    SCOPED_TRACE(onHelper ? "helper" : "caller");
    std::atomic<int> ran{0};
    std::atomic<bool> thrown{false};
    try {
      ParallelFor(kCount, {},
                  [&](int) {
                    ran.fetch_add(1);
                    const bool mine = (std::this_thread::get_id() == caller) != onHelper;
                    if (mine && !thrown.exchange(true)) throw std::runtime_error("メモリ不足");
                    // The other side waits for the throw so that it surely comes from `mine`.
                    while (!mine && !thrown.load()) std::this_thread::yield();
                  },
                  {});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "メモリ不足");
    }
    EXPECT_LT(ran.load(), kCount);
  }
}

}  // namespace
}  // namespace torivane
