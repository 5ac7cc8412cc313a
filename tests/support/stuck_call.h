#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace ew::test {

// Runs `work`, failing the test when it throws.
inline void run_guarded(const std::function<void()>& work, const std::string& label) {
  SCOPED_TRACE(label);  // traces belong to the thread that set them
  try {
    work();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "threw: " << error.what();
  }
}

// Runs `work` on a thread of its own and fails the test when it throws or is still running after
// `bound`; then `release` is called, again and again until `work` returns, to undo what holds it,
// so a regression fails the suite instead of hanging it.
inline void expect_returns_within(std::chrono::seconds bound, const std::function<void()>& work,
                                  const std::function<void()>& release, const std::string& label = "") {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    run_guarded(work, label);
    done.set_value();
  });
  if (finished.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << label << ": still running after " << bound.count() << " s";
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) release();
  }
  worker.join();
}

// Runs `work` and fails the test when it throws. While a pipe lies at `pipe`, `work` runs on a
// thread of its own: still running after many times what it needs, it is stuck on the pipe. The
// test then fails, and the pipe is opened from this side until the stuck call returns.
inline void expect_returns(const std::filesystem::path& pipe, const std::function<void()>& work,
                           const std::string& label = "") {
  std::error_code ignored;
  if (!std::filesystem::is_fifo(std::filesystem::symlink_status(pipe, ignored))) {
    run_guarded(work, label);
    return;
  }
  const auto open_the_pipe = [&] {
    // A writer let through finds no reader left; it must fail its write, not end the suite.
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  };
  expect_returns_within(std::chrono::seconds(15), work, open_the_pipe, label);
}

}  // namespace ew::test
