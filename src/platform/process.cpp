#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;  // NOLINT(readability-redundant-declaration): <unistd.h> has it only with _GNU_SOURCE

namespace ew::platform {
namespace {

// What the helper process tells the launcher about its attempt.
struct SpawnReport {
  int error = 0;
  pid_t pid = -1;
};

std::string error_text(int error) { return std::system_category().message(error); }

// The spawn settings of the game process, prepared before the fork: the helper may only make
// async-signal-safe calls.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // 0, or the error of the first setting that failed.
  int prepare(const std::filesystem::path& working_folder) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const int results[] = {
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0),
        posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str()),
        // The launcher's own descriptors (sockets, the log) are not the game's business.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1),
        // Nor are the signal mask and ignored signals of the thread that starts it.
        posix_spawnattr_setsigmask(&attributes_, &none),
        posix_spawnattr_setsigdefault(&attributes_, &all),
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
    };
    for (int result : results) {
      if (result != 0) return result;
    }
    return 0;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Runs in the forked helper: a new session, the game spawned into it, the outcome reported
// through the pipe. The helper then ends, so the game is handed to the system, not to us.
[[noreturn]] void run_helper(int report_fd, const char* program, const SpawnSettings& settings) {
  SpawnReport report;
  char* argv[] = {const_cast<char*>(program), nullptr};  // exec takes non-const strings
  if (::setsid() < 0) {
    report.error = errno;
  } else {
    report.error =
        ::posix_spawn(&report.pid, program, settings.actions(), settings.attributes(), argv, environ);
  }
  [[maybe_unused]] const auto written = ::write(report_fd, &report, sizeof report);
  ::_exit(0);
}

// Reads the helper's report; false when the helper ended without one.
bool read_report(int fd, SpawnReport& report) {
  auto* bytes = reinterpret_cast<char*>(&report);
  std::size_t got = 0;
  while (got < sizeof report) {
    const auto n = ::read(fd, bytes + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void reap(pid_t helper) {
  while (::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<pid_t, std::string> start_detached(const std::filesystem::path& program,
                                          const std::filesystem::path& working_folder) {
  // Absolute paths, so the program is found after the change of folder.
  std::error_code path_error;
  const auto program_path = std::filesystem::absolute(program, path_error);
  if (path_error) return fail(path_error.message());
  const auto folder_path = std::filesystem::absolute(working_folder, path_error);
  if (path_error) return fail(path_error.message());

  SpawnSettings settings;
  if (const int error = settings.prepare(folder_path); error != 0) return fail(error_text(error));

  int report_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) return fail(error_text(errno));
  const pid_t helper = ::fork();
  if (helper == 0) run_helper(report_pipe[1], program_path.c_str(), settings);
  const int fork_error = errno;
  ::close(report_pipe[1]);
  if (helper < 0) {
    ::close(report_pipe[0]);
    return fail(error_text(fork_error));
  }

  SpawnReport report;
  const bool reported = read_report(report_pipe[0], report);
  ::close(report_pipe[0]);
  reap(helper);
  if (!reported) return fail(std::string("the start helper ended without a report"));
  if (report.error != 0) return fail(error_text(report.error));
  return report.pid;
}

pid_t current_process_id() { return ::getpid(); }

// A process that runs under another user cannot be signalled, but it is there.
bool process_runs(pid_t process) { return process > 0 && (::kill(process, 0) == 0 || errno == EPERM); }

}  // namespace ew::platform
