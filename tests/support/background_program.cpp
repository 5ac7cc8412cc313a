/*
 * Starts a program with posix_spawn, its input from /dev/null and its output and errors in one
 * file. The file is read again on each poll to find a line. The destructor sends SIGTERM and reaps
 * the child unless running() has already reaped it.
 */
#include "support/background_program.h"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_files.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> has it only with _GNU_SOURCE

namespace ew::test {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, std::filesystem::path output)
    : output_(std::move(output)) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Opened once and duplicated, so output and errors share one file offset and neither overwrites
  // the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// A child that has ended is reaped here and pid_ set to -1, so later calls and the destructor
// leave that process id alone.
bool BackgroundProgram::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

std::string BackgroundProgram::output() const {
  return std::filesystem::exists(output_) ? read_file(output_) : std::string();
}

std::optional<std::string> BackgroundProgram::wait_for_line(const std::string& prefix,
                                                            std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Asked before reading: output that a program wrote just before it ended is still read.
    const bool was_running = running();
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);) {
      // A line counts only if a newline ended it, so a line still being written is not taken half
      // done.
      if (line.starts_with(prefix) && !lines.eof()) return line.substr(prefix.size());
    }
    if (!was_running || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ew::test
