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

// Runs `work` and fails the test when it throws. While a pipe lies at `pipe`, `work` runs on a
// thread of its own: still running after many times what it needs, it is stuck on the pipe. The
// test then fails, and the pipe is opened from this side until the stuck call returns, so a
// regression fails the suite instead of hanging it.
inline void expect_returns(const std::filesystem::path& pipe, const std::function<void()>& work,
                           const std::string& label = "") {
  const auto guarded = [&] {
    SCOPED_TRACE(label);  // traces belong to the thread that set them
    try {
      work();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "threw: " << error.what();
    }
  };
  std::error_code ignored;
  if (!std::filesystem::is_fifo(std::filesystem::symlink_status(pipe, ignored))) {
    guarded();
    return;
  }

  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    guarded();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    ADD_FAILURE() << label << ": stuck on " << pipe;
    // A writer let through finds no reader left; it must fail its write, not end the suite.
    ::signal(SIGPIPE, SIG_IGN);
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  worker.join();
}

}  // namespace ew::test
