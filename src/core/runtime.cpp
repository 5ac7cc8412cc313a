/*
 * Two thread pools and a timer thread make up the runtime. ThreadPool grows on demand: submit adds
 * a thread when queued tasks outnumber idle threads, up to the cap. TimerQueue keeps callbacks in
 * a heap ordered by due time, then by the order they were added, and hands each due one to its run
 * function. Runtime wires that function to the worker pool, so timer callbacks run as worker
 * tasks.
 */
#include "core/runtime.h"

#include <algorithm>

namespace ew {

ThreadPool::ThreadPool(std::size_t warm_threads, std::size_t max_threads)
    : max_threads_(std::max<std::size_t>(max_threads, 1)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < std::min(warm_threads, max_threads_); ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push(std::move(task));
    // Example: with two idle threads and a queue that has just grown to three, a third thread is
    // started.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // A stopping pool still drains its queue first, so tasks submitted before destruction run
    // before join returns.
    if (queue_.empty()) return;  // stopping, nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop();
    lock.unlock();
    task();
    lock.lock();
  }
}

TimerQueue::TimerQueue(std::function<void(std::function<void()>)> run)
    : run_(std::move(run)), thread_([this] { loop(); }) {}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TimerQueue::run_after(std::chrono::milliseconds delay, std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    entries_.push(Entry{std::chrono::steady_clock::now() + delay, next_order_++, std::move(callback)});
  }
  // Wakes the loop so that an entry due earlier than the one it is waiting for is seen.
  wake_.notify_all();
}

void TimerQueue::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (entries_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = entries_.top().due;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    auto callback = std::move(const_cast<Entry&>(entries_.top()).callback);  // popped right after
    entries_.pop();
    lock.unlock();
    // Runs outside the lock, so a callback may schedule another.
    run_(std::move(callback));
    lock.lock();
  }
}

std::size_t processors() { return std::max(1U, std::thread::hardware_concurrency()); }

Runtime::Runtime(RuntimeOptions options)
    : workers_(options.workers == 0 ? processors() : options.workers,
               std::max(options.max_workers, options.workers)),
      blocking_(options.blocking_threads, options.max_blocking_threads),
      timers_([this](std::function<void()> task) { workers_.submit(std::move(task)); }) {}

}  // namespace ew
