/*
 * Checks that run_on_ui_thread hands work from other threads to the thread running the GLib main
 * loop, and runs work at once when already on that thread.
 */
#include "shell/gtk/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ew {
namespace {

// 4 workers posting 500 jobs each make 2000 jobs. The job that brings done to 2000 quits the loop,
// and elsewhere counts jobs run off the loop thread.
TEST(UiThread, JobsPostedFromWorkersRunOnTheLoopThread) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const auto loop_thread = std::this_thread::get_id();
  constexpr int kWorkers = 4;
  constexpr int kJobsEach = 500;
  std::atomic<int> done{0};
  std::atomic<int> elsewhere{0};
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kJobsEach; ++i) {
        run_on_ui_thread([&] {
          if (std::this_thread::get_id() != loop_thread) ++elsewhere;
          if (++done == kWorkers * kJobsEach) g_main_loop_quit(loop);
        });
      }
    });
  }
  // A job lost or run elsewhere must fail the test, not hang it.
  const guint limit = g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  for (auto& worker : workers) worker.join();
  // The 60-second source removed itself if it fired, so it is removed here only when every job
  // ran.
  if (done == kWorkers * kJobsEach) g_source_remove(limit);
  EXPECT_EQ(done, kWorkers * kJobsEach);
  EXPECT_EQ(elsewhere, 0);
  g_main_loop_unref(loop);
}

TEST(UiThread, RunsAtOnceWhenCalledOnTheLoopThread) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<int> order;
  run_on_ui_thread([&] {
    order.push_back(1);
    // Runs inline, so 2 lands between 1 and 3 instead of after them.
    run_on_ui_thread([&] { order.push_back(2); });
    order.push_back(3);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  g_main_loop_unref(loop);
}

}  // namespace
}  // namespace ew
