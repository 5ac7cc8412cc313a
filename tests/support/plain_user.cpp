/*
 * Runs a callback without root's disregard for file modes: under root it forks a child that
 * becomes another user and sends back the callback's answer through a pipe. The answer is prefixed
 * so that an empty answer differs from none.
 */
#include "support/plain_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace ew::test {

std::optional<std::string> as_plain_user(const std::function<std::optional<std::string>()>& run) {
  if (::geteuid() != 0) return run();
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    constexpr uid_t kOtherUser = 12345;
    // Groups and gid go before the uid, since after setuid the child can no longer change them; a
    // failure exits with nothing written.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(1);
    const auto answer = run();
    const std::string told = answer ? "answered " + *answer : "nothing";
    (void)::write(pipe_ends[1], told.data(), told.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string told;
  pollfd ready{pipe_ends[0], POLLIN, 0};
  char buffer[4096];
  // Reading stops at end of file, on a read error or after ten seconds without data; the child is
  // then killed and reaped in any state.
  for (ssize_t got = 1; got > 0 && ::poll(&ready, 1, 10000) == 1;) {
    got = ::read(pipe_ends[0], buffer, sizeof(buffer));
    if (got > 0) told.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  constexpr std::string_view kAnswered = "answered ";
  if (told.starts_with(kAnswered)) return told.substr(kAnswered.size());
  EXPECT_EQ(told, "nothing");
  return std::nullopt;
}

}  // namespace ew::test
