// Start-up and memory of the launcher window next to a bare GTK + WebKitGTK window, in one run
// under one X server (run it under xvfb-run). Start-up is the time from starting the process to
// its page's first call to the host: the bare window prints "ready" from its page's message
// handler; the launcher's first commands read its news cache, which inotify sees opened. Memory
// is the PSS of the whole process tree (the program and its web processes) a few seconds later,
// and its private part alone, which other programs sharing the same libraries do not move.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double start_ms = 0;
  double pss_mb = 0;
  double private_mb = 0;
};

std::map<pid_t, std::vector<pid_t>> children_by_parent() {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

std::vector<pid_t> process_tree(pid_t root) {
  const auto children = children_by_parent();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (const auto found = children.find(tree[i]); found != children.end()) {
      tree.insert(tree.end(), found->second.begin(), found->second.end());
    }
  }
  return tree;
}

// PSS and private memory of the process tree, in MB.
std::pair<double, double> tree_memory_mb(pid_t root) {
  long pss_kb = 0;
  long private_kb = 0;
  for (const pid_t pid : process_tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
      if (line.starts_with("Pss:")) pss_kb += std::atol(line.c_str() + 4);
      if (line.starts_with("Private_")) private_kb += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return {static_cast<double>(pss_kb) / 1024.0, static_cast<double>(private_kb) / 1024.0};
}

void end_tree(pid_t root) {
  const auto tree = process_tree(root);
  for (const pid_t pid : tree) ::kill(pid, SIGKILL);
  ::waitpid(root, nullptr, 0);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the program with its standard output on a pipe and the given extra environment.
pid_t start(const std::string& program, int out_fd, const std::vector<std::string>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, STDOUT_FILENO);
    for (const auto& assignment : env) ::putenv(const_cast<char*>(assignment.c_str()));
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits until the descriptor is readable, for at most two minutes.
bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 120000) == 1;
}

std::optional<Sample> run_bare(const std::string& program, int settle_ms) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const auto t0 = Clock::now();
  const pid_t pid = start(program, pipe_fds[1], {});
  ::close(pipe_fds[1]);
  Sample sample;
  char buffer[64];
  const bool ready = wait_readable(pipe_fds[0]) && ::read(pipe_fds[0], buffer, sizeof buffer) > 0;
  sample.start_ms = ms_since(t0);
  if (ready) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    std::tie(sample.pss_mb, sample.private_mb) = tree_memory_mb(pid);
  }
  end_tree(pid);
  ::close(pipe_fds[0]);
  if (!ready) return std::nullopt;
  return sample;
}

std::optional<Sample> run_launcher(const std::string& program, int settle_ms) {
  // A signed-in player on the home screen, with a news cache for the first commands to read.
  const fs::path home = fs::temp_directory_path() / ("ew-window-bench-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "news-cache");
  std::ofstream(home / "launcher.json") << R"({"session": "s", "name": "Ember#1234"})";
  std::ofstream(home / "news-cache" / "index.json") << "[]";
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(watch, (home / "news-cache").c_str(), IN_OPEN);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto t0 = Clock::now();
  const pid_t pid = start(program, null_fd, {"EW_LAUNCHER_HOME=" + home.string()});
  ::close(null_fd);
  Sample sample;
  alignas(inotify_event) char buffer[4096];
  const bool ready = wait_readable(watch) && ::read(watch, buffer, sizeof buffer) > 0;
  sample.start_ms = ms_since(t0);
  if (ready) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    std::tie(sample.pss_mb, sample.private_mb) = tree_memory_mb(pid);
  }
  end_tree(pid);
  ::close(watch);
  fs::remove_all(home);
  if (!ready) return std::nullopt;
  return sample;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[(n / 2) - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LAUNCHER BARE_WINDOW [RUNS [SETTLE_SECONDS]]\n", argv[0]);
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X server: run it under xvfb-run\n");
    return 2;
  }
  const std::string launcher = argv[1];
  const std::string bare = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  const int settle_ms = (argc > 4 ? std::atoi(argv[4]) : 3) * 1000;

  std::vector<double> bare_start;
  std::vector<double> bare_pss;
  std::vector<double> bare_private;
  std::vector<double> launcher_start;
  std::vector<double> launcher_pss;
  std::vector<double> launcher_private;
  for (int i = 0; i < runs; ++i) {
    const auto b = run_bare(bare, settle_ms);
    const auto l = run_launcher(launcher, settle_ms);
    if (!b || !l) {
      std::fprintf(stderr, "run %d: %s never called its host\n", i + 1,
                   !b ? "the bare window" : "the launcher");
      return 1;
    }
    std::printf(
        "run %d: bare %.0f ms, PSS %.1f MB, private %.1f MB; launcher %.0f ms, PSS %.1f MB, private %.1f "
        "MB\n",
        i + 1, b->start_ms, b->pss_mb, b->private_mb, l->start_ms, l->pss_mb, l->private_mb);
    std::fflush(stdout);
    bare_start.push_back(b->start_ms);
    bare_pss.push_back(b->pss_mb);
    launcher_start.push_back(l->start_ms);
    launcher_pss.push_back(l->pss_mb);
    bare_private.push_back(b->private_mb);
    launcher_private.push_back(l->private_mb);
  }
  const double bs = median(bare_start);
  const double bp = median(bare_pss);
  const double ls = median(launcher_start);
  const double lp = median(launcher_pss);
  std::printf("median start-up to the first page call: bare %.0f ms, launcher %.0f ms, ratio %.2f\n", bs, ls,
              ls / bs);
  std::printf("median memory (PSS of the process tree): bare %.1f MB, launcher %.1f MB, ratio %.2f\n", bp, lp,
              lp / bp);
  const double bv = median(bare_private);
  const double lv = median(launcher_private);
  std::printf("median private memory of the process tree: bare %.1f MB, launcher %.1f MB, ratio %.2f\n", bv,
              lv, lv / bv);
  return 0;
}
