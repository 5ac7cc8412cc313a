/*
 * Starts a program directly with posix_spawn, with its standard input and output on pipes. It
 * writes all of `input`, closes that pipe, reads the output until end of file, and only then reaps
 * the child. Any output line that starts with reject "internal error fails the calling test.
 * run_program searches no PATH, so program_on_path supplies the full path it needs.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> has it only with _GNU_SOURCE

namespace ew::test {

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  int out[2];
  int in[2];
  // Both pipes are close-on-exec, but the dup2 copies onto 0 and 1 are not, so the child keeps
  // only its standard input and output.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // args[0] is used as a path as it stands; posix_spawn does not look it up in PATH.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The child's pipe ends are closed next. While out[1] stayed open in this process, the read loop
  // below would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  [[maybe_unused]] const auto written = ::write(in[1], input.data(), input.size());
  ::close(in[1]);

  ProgramResult result;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The command runner prints "reject {text}"; the dispatcher's last net must never be reached.
  for (std::size_t at = 0; (at = result.out.find("reject \"internal error", at)) != std::string::npos; ++at) {
    // Only a match at the start of the output or of a line counts. A reject "internal error quoted
    // later within a line does not fail the test.
    if (at == 0 || result.out[at - 1] == '\n') ADD_FAILURE() << argv[0] << " answered " << result.out;
  }
  return result;
}

std::optional<std::filesystem::path> program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    // With no ':' left, find gives npos and end covers the rest. An interior empty entry, as in
    // "/a::/b", yields the bare name, looked up in the working folder.
    const auto end = std::min(folders.find(':'), folders.size());
    auto candidate = std::filesystem::path(folders.substr(0, end)) / name;
    folders.remove_prefix(std::min(end + 1, folders.size()));
    // The file must be both executable and a regular file, so an executable folder of that name is
    // passed over.
    if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
      return candidate;
  }
  return std::nullopt;
}

}  // namespace ew::test
