/*
 * Builds a fake game whose executable is a shell script. Each run writes a report to a dot-named
 * file in a signals folder beside the game folder, renames it when complete, then waits. reports()
 * skips dot-named files, so partial reports are not parsed. release() creates the file the runs
 * watch for, and the destructor calls it so waiting runs end.
 */
#include "support/fake_game.h"

#include <sys/wait.h>

#include <cerrno>
#include <sstream>
#include <thread>

#include "support/test_files.h"

namespace ew::test {
namespace {

namespace fs = std::filesystem;

std::string script(const fs::path& signals) {
  const std::string paths =
      "reports='" + (signals / "reports").string() + "'\nrelease='" + (signals / "release").string() + "'\n";
  // Signals and descriptors are read first, with built-ins only: the shell blocks signals while it
  // waits for a child, and its own descriptors are all close-on-exec.
  return "#!/bin/sh\n" + paths + R"sh(while read -r key value; do
  case $key in SigIgn:) sigign=$value ;; SigBlk:) sigblk=$value ;; esac
done < /proc/$$/status
fds=
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  [ -e /proc/$$/fdinfo/$n ] || continue
  flags=0
  while read -r key value; do case $key in flags:) flags=$value ;; esac; done < /proc/$$/fdinfo/$n
  [ $((flags & 02000000)) -eq 0 ] && fds="${fds:+$fds }$n"
done
pid=$$
cwd=$(pwd -P)
stdin=$(readlink /proc/$$/fd/0)
stdout=$(readlink /proc/$$/fd/1)
stderr=$(readlink /proc/$$/fd/2)
printf 'pid=%s\ncwd=%s\nargs=%s\nstdin=%s\nstdout=%s\nstderr=%s\nmark=%s\n' \
  "$pid" "$cwd" "$#" "$stdin" "$stdout" "$stderr" "$EW_FAKE_GAME_MARK" > "$reports/.$pid"
printf 'fds=%s\nsigign=%s\nsigblk=%s\n' "$fds" "$sigign" "$sigblk" >> "$reports/.$pid"
mv "$reports/.$pid" "$reports/$pid"
echo 'game output'
echo 'game errors' >&2
i=0
while [ -d "$reports" ] && [ ! -e "$release" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
)sh";
}

// Splits each line at its first '=', so values may contain '='; lines without one are skipped and
// a repeated key keeps its last value.
FakeGame::Report parse_report(const std::string& text) {
  FakeGame::Report report;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

}  // namespace

FakeGame::FakeGame(fs::path folder)
    : folder_(std::move(folder)), signals_(folder_.parent_path() / ".fake-game") {
  fs::create_directories(signals_ / "reports");
  fs::create_directories(folder_ / "Emberwake_Data");
  write_file(exe(), script(signals_));
  fs::permissions(exe(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

FakeGame::~FakeGame() { release(); }

std::vector<FakeGame::Report> FakeGame::reports() const {
  std::vector<Report> found;
  std::error_code error;
  // With an error code, a missing or unreadable reports folder gives what was found so far instead
  // of throwing.
  for (fs::directory_iterator entry(signals_ / "reports", error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with('.')) continue;  // still being written
    found.push_back(parse_report(read_file(entry->path())));
  }
  return found;
}

std::vector<FakeGame::Report> FakeGame::wait_for_reports(std::size_t count,
                                                         std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto found = reports();
  while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    found = reports();
  }
  return found;
}

void FakeGame::release() const { write_file(signals_ / "release", ""); }

// waitpid with -1 and WNOHANG returns 0 for running children and reaps and returns an ended one,
// so only failing with ECHILD means none are left.
bool has_no_children() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

}  // namespace ew::test
