#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <type_traits>
#include <vector>

namespace ew {

// A pool that starts another thread whenever every thread is busy, up to a cap, so a task that
// blocks on the network or a dialog never holds up an unrelated one.
class ThreadPool {
 public:
  ThreadPool(std::size_t warm_threads, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

// Runs callbacks at a later time on a thread of its own.
class TimerQueue {
 public:
  explicit TimerQueue(std::function<void(std::function<void()>)> run);
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  void run_after(std::chrono::milliseconds delay, std::function<void()> callback);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    std::size_t order;
    std::function<void()> callback;
    bool operator>(const Entry& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };
  void loop();

  std::function<void(std::function<void()>)> run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
  std::size_t next_order_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// The processors this machine offers, at least one.
std::size_t processors();

struct RuntimeOptions {
  std::size_t workers = 0;  // 0: one per processor
  std::size_t max_workers = 64;
  std::size_t blocking_threads = 4;  // kept warm for file work
  std::size_t max_blocking_threads = 64;
};

// The async runtime: command tasks, a pool for blocking file work, timers.
// Tasks still running when it is destroyed finish first; the launcher itself never destroys it
// (tasks running at exit are abandoned with the process).
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});

  void spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

  template <class F>
  auto spawn_blocking(F job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto future = task->get_future();
    blocking_.submit([task] { (*task)(); });
    return future;
  }

  void run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    timers_.run_after(delay, std::move(task));
  }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
  TimerQueue timers_;  // declared last: stops first, before the pools it feeds
};

}  // namespace ew
