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

// Runs `work` on a thread of its own. When it is still running after a few seconds it is stuck
// on the pipe at `pipe`: the test fails, and the pipe is opened from this side until the stuck
// call returns, so a regression fails the suite instead of hanging it.
inline void expect_returns(const std::filesystem::path& pipe, const std::function<void()>& work,
                           const std::string& label = "") {
  SCOPED_TRACE(label);
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    SCOPED_TRACE(label);  // traces belong to the thread that set them
    try {
      work();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "threw: " << error.what();
    }
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "stuck on " << pipe;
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
