#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ew {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, BlockedTasksDoNotHoldUpLaterOnes) {
  // Two warm threads, both held by tasks waiting for a third: the pool must grow to run it.
  std::promise<void> third;
  const auto third_ran = third.get_future().share();
  std::atomic<int> saw_third = 0;
  {
    ThreadPool pool(2, 8);
    for (int i = 0; i < 2; ++i) {
      pool.submit([&saw_third, third_ran] {
        // Bounded, so a pool that never grows fails here instead of hanging in its destructor.
        if (third_ran.wait_for(10s) == std::future_status::ready) ++saw_third;
      });
    }
    pool.submit([&] { third.set_value(); });
  }
  EXPECT_EQ(saw_third, 2);
}

TEST(ThreadPool, EveryTaskOfABurstGetsAThreadWhileOthersWait) {
  // A burst that outruns the one idle thread's wake-up: the pool must count the queued tasks,
  // not only whether some thread is idle, or a task waiting on one queued behind it never ends.
  constexpr int kTasks = 8;
  for (int round = 0; round < 20; ++round) {
    std::mutex mutex;
    std::condition_variable arrived;
    int running = 0;
    bool gave_up = false;
    int running_when_given_up = 0;
    {
      ThreadPool pool(1, 64);
      // Lets the warm thread settle into waiting, so the burst meets an idle thread.
      std::this_thread::sleep_for(5ms);
      for (int i = 0; i < kTasks; ++i) {
        pool.submit([&] {
          std::unique_lock lock(mutex);
          ++running;
          arrived.notify_all();
          // Generous, so a busy machine never fails it; the first to give up releases the rest.
          if (!arrived.wait_for(lock, 20s, [&] { return running == kTasks || gave_up; })) {
            gave_up = true;
            running_when_given_up = running;
          }
          arrived.notify_all();
        });
      }
    }
    ASSERT_FALSE(gave_up) << "round " << round << ": only " << running_when_given_up << " of " << kTasks
                          << " ran at once";
  }
}

TEST(ThreadPool, RunsEveryQueuedTaskBeforeItStops) {
  std::atomic<int> ran = 0;
  {
    ThreadPool pool(1, 1);
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 100);
}

TEST(Runtime, SpawnBlockingGivesTheJobsResult) {
  Runtime runtime;
  auto future = runtime.spawn_blocking([] { return 42; });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}

TEST(Runtime, TimersFireInDueOrderAndNotEarly) {
  Runtime runtime;
  std::mutex mutex;
  std::condition_variable fired;
  std::vector<int> order;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_delay{};
  auto record = [&](int id) {
    return [&, id] {
      std::lock_guard lock(mutex);
      if (order.empty()) first_delay = std::chrono::steady_clock::now() - start;
      order.push_back(id);
      fired.notify_all();
    };
  };
  runtime.run_after(60ms, record(3));
  runtime.run_after(20ms, record(1));
  runtime.run_after(40ms, record(2));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(fired.wait_for(lock, 10s, [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_GE(first_delay, 20ms);
}

}  // namespace
}  // namespace ew
