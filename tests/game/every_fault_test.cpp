// A whole update (build 3 installed and recorded, then build 7) under every single file-system
// fault and with the process ended at every file-system call, on both ways of swapping the game
// in: after each, the answer, the game folder and the record must agree, and the next start must
// leave a record that the folder matches and a folder that a clean install updates.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher_state.h"
#include "core/config_file.h"
#include "core/home.h"
#include "game/file_list.h"
#include "game/game_fixtures.h"
#include "game/install_command.h"
#include "platform/fault_point.h"
#include "platform/unsupported_exchange.h"
#include "support/fake_shell.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace ew {
namespace {

namespace faults = platform::faults;
using faults::Op;
using test::HttpReply;
using test::HttpsServer;
using test::LauncherFixture;

constexpr std::int64_t kOld = 3;
constexpr std::int64_t kNew = 7;
// Read by this test alone: set, the program is a launcher that updates the home it names and is
// ended at the given call ("CALL EXCHANGE_FAILURE").
constexpr char kChildVariable[] = "EW_EVERY_FAULT_CHILD";
// Far above the calls of one update; reaching it means a loop that never ends.
constexpr std::uint64_t kMostCalls = 20000;

// The two ways of swapping the game in: the system's exchange, and the renames where a file
// system has none (the stand-in renameat2 fails as such a file system does).
struct SwapWay {
  const char* name;
  int exchange_failure;
};
constexpr SwapWay kWays[] = {{"exchange", 0}, {"renames", EINVAL}};

// The errors each kind of call is failed with, one case each; EIO alone for the kinds not named.
const std::map<Op, std::vector<int>> kErrors = {
    {Op::open, {EIO, EACCES}},
    {Op::write, {EIO, ENOSPC}},
    {Op::allocate, {ENOSPC}},
    {Op::mkdir, {EIO, ENOSPC}},
};

std::vector<int> errors_of(Op op) {
  const auto found = kErrors.find(op);
  return found == kErrors.end() ? std::vector<int>{EIO} : found->second;
}

// Fails the chosen call with the first error of its kind, or with `error` where it is of `kind`.
faults::Plan fail_at(std::uint64_t call, std::optional<Op> kind = std::nullopt, int error = 0) {
  faults::Plan plan{.action = faults::Action::fail, .at = call};
  for (std::size_t i = 0; i < faults::kOpKinds; ++i) plan.errors[i] = errors_of(static_cast<Op>(i)).front();
  if (kind) plan.errors[static_cast<std::size_t>(*kind)] = error;
  return plan;
}

const char* op_name(Op op) {
  static const char* const names[] = {"open",     "stat",     "read",     "write",  "sync",
                                      "allocate", "truncate", "close",    "chmod",  "mkdir",
                                      "list",     "rename",   "exchange", "remove", "lock"};
  return names[static_cast<std::size_t>(op)];
}

// Disarmed however the scope is left.
struct Armed {
  explicit Armed(const faults::Plan& plan) { faults::arm(plan); }
  ~Armed() { faults::disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

// Publishes `build` as the current one of the default deployment.
void publish(HttpsServer& server, std::int64_t build) {
  const auto archive = test::game_zip(std::to_string(build));
  const std::string path = "/builds/" + std::to_string(build) + ".zip";
  server.serve(path, HttpReply::text(200, archive));
  server.serve(test::manifest_path("playtest"),
               HttpReply::text(200, test::signed_manifest(test::windows_manifest_body(
                                        "playtest", build, "https://dl.emberwake.test" + path, archive))));
}

// The child: updates the home of its environment as a launcher started on it would, and is ended
// at the chosen call; it exits 0 when the update ended before reaching it.
[[noreturn]] void run_child(HttpsServer& server, const char* task) {
  char* rest = nullptr;
  const std::uint64_t call = std::strtoull(task, &rest, 10);
  test::exchange_failure = static_cast<int>(std::strtol(rest, nullptr, 10));
  publish(server, kNew);
  test::FakeShell shell;
  AppState app(load_config());
  Runtime runtime;
  CommandContext context{app, shell, runtime, test::dev_service_on(server)};
  faults::arm({.action = faults::Action::end_process, .at = call});
  static_cast<void>(install_game(context, nlohmann::json::object()));
  faults::disarm();
  std::_Exit(0);
}

class EveryFault : public ::testing::Test {
 protected:
  // One update's start: build 3 installed and recorded in a fresh home, build 7 published.
  struct Update {
    explicit Update(HttpsServer& server) : launcher(Config{}, test::dev_service_on(server)) {
      launcher.app.lock()->install_dir = game().string();
      publish(server, kOld);
      const auto installed = launcher.call("install_game");
      EXPECT_TRUE(installed.resolved) << installed.value;
      publish(server, kNew);
      before = *read_record(launcher.home() / "launcher.json");
    }
    std::filesystem::path game() const { return launcher.dir / "Games" / "Emberwake"; }
    std::vector<FileEntry> folder_files() {
      auto files = scan_files(launcher.runtime, game());
      return files ? *files : std::vector<FileEntry>{};
    }
    std::optional<Config> record() const { return read_record(launcher.home() / "launcher.json"); }

    LauncherFixture launcher;
    Config before;
  };

  void SetUp() override {
    if (const char* task = std::getenv(kChildVariable)) run_child(server, task);
  }

  // Takes the file lists of both builds from a clean update; answers how many calls it made.
  std::uint64_t clean_update() {
    Update update(server);
    old_files = update.folder_files();
    std::uint64_t calls = 0;
    {
      const Armed counting({});
      EXPECT_TRUE(update.launcher.call("install_game").resolved);
      calls = faults::calls();
    }
    new_files = update.folder_files();
    EXPECT_EQ(update.before.installed_build, kOld);
    EXPECT_EQ(update.before.files.entries(), old_files);
    EXPECT_NE(old_files, new_files);
    return calls;
  }

  // What the answer of an update that ran under a fault breaks: success only with the folder and
  // the record both on build 7; a failure with the old game and record intact and a text naming
  // a path.
  std::vector<std::string> answer_breaks(Update& update, const Answer& answer) {
    std::vector<std::string> broken;
    const auto folder = update.folder_files();
    const auto record = update.record();
    if (answer.resolved) {
      if (folder != new_files) broken.emplace_back("success, but the folder is not build 7");
      if (!record || record->installed_build != kNew || record->files.entries() != new_files)
        broken.emplace_back("success, but launcher.json does not describe build 7");
      return broken;
    }
    const std::string text = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    if (folder != old_files) broken.push_back("failed (" + text + "), but the old game is not intact");
    if (!record || !(*record == update.before))
      broken.push_back("failed (" + text + "), but launcher.json changed");
    if (text.find(update.launcher.dir.path().string()) == std::string::npos)
      broken.push_back("the failure names no path: " + text);
    return broken;
  }

  // What the next start and the install after it break: the start leaves one whole build in the
  // folder and a record of it that check_files finds true, and a clean install brings build 7.
  std::vector<std::string> start_breaks(Update& update) {
    std::vector<std::string> broken;
    LauncherFixture& launcher = update.launcher;
    {
      const auto started = setup_state(launcher.shell);
      *launcher.app.lock() = *started->app.lock();
    }
    const auto folder = update.folder_files();
    const auto recorded = launcher.app.lock()->installed_build;
    if (folder != old_files && folder != new_files)
      broken.emplace_back("after the next start the folder is neither build");
    const std::int64_t held = folder == new_files ? kNew : kOld;
    if (recorded != held)
      broken.push_back("after the next start the record names build " + std::to_string(recorded) +
                       " beside build " + std::to_string(held));
    const auto check = launcher.call("check_files");
    if (check.value != nlohmann::json({{"known", true}, {"bad", 0}}))
      broken.push_back("after the next start check_files answers " + check.value.dump());
    const auto again = launcher.call("install_game");
    const auto record = update.record();
    if (!again.resolved || update.folder_files() != new_files || !record || record->installed_build != kNew ||
        record->files.entries() != new_files)
      broken.push_back("a clean install after the next start does not bring build 7: " + again.value.dump());
    return broken;
  }

  // Fails the 1st, 2nd, ... call of an update until one ends before its chosen call is reached.
  int every_fault(const SwapWay& way) {
    int cases = 0;
    for (std::uint64_t call = 1;; ++call) {
      EXPECT_LT(call, kMostCalls);
      if (call >= kMostCalls) return cases;
      std::optional<Op> first;  // the kind of the chosen call in the first case
      // One case for each error of that kind. Calls of the pool's threads may come in another
      // order in the next case, so each case names the kind that it failed.
      for (std::size_t variant = 0; variant == 0 || (first && variant < errors_of(*first).size());
           ++variant) {
        const auto plan = variant == 0 ? fail_at(call) : fail_at(call, first, errors_of(*first)[variant]);
        Update update(server);
        Answer answer;
        std::optional<Op> failed;
        {
          const Armed failing(plan);
          answer = update.launcher.call("install_game");
          failed = faults::fired();
        }
        if (!failed && variant == 0) return cases;
        if (!failed) continue;
        if (variant == 0) first = failed;
        ++cases;
        auto broken = answer_breaks(update, answer);
        for (auto& more : start_breaks(update)) broken.push_back(std::move(more));
        for (const auto& what : broken) {
          ADD_FAILURE() << way.name << ": " << op_name(*failed) << " failed with "
                        << std::strerror(plan.errors[static_cast<std::size_t>(*failed)]) << " at call "
                        << call << ": " << what;
        }
      }
    }
  }

  // Ends a launcher updating the home at the 1st, 2nd, ... call until one ends before it.
  int every_kill(const SwapWay& way) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    int cases = 0;
    for (std::uint64_t call = 1;; ++call) {
      EXPECT_LT(call, kMostCalls);
      if (call >= kMostCalls) return cases;
      Update update(server);
      test::ScopedEnv env;
      env.set(kChildVariable, std::to_string(call) + " " + std::to_string(way.exchange_failure));
      const auto child = test::run_program({self, filter});
      if (child.exit_code == 0) return cases;
      ++cases;
      if (child.exit_code != faults::kEndedAtFault) {
        ADD_FAILURE() << way.name << ": the launcher ended with " << child.exit_code << " before call "
                      << call;
        continue;
      }
      for (const auto& what : start_breaks(update))
        ADD_FAILURE() << way.name << ": ended at call " << call << ": " << what;
    }
  }

  HttpsServer server;
  std::vector<FileEntry> old_files;
  std::vector<FileEntry> new_files;
};

TEST_F(EveryFault, WholeUpdateKeepsAnswerFolderAndRecordTogether) {
  for (const auto& way : kWays) {
    test::exchange_failure = way.exchange_failure;
    const auto clean_calls = clean_update();
    const int faulted = every_fault(way);
    const int killed = every_kill(way);
    std::printf("%s: %lu file-system calls in a clean update; %d fault cases, %d kill cases\n", way.name,
                static_cast<unsigned long>(clean_calls), faulted, killed);
    // A point that never fires would pass every case vacuously.
    EXPECT_GT(clean_calls, 0U) << way.name;
    EXPECT_GT(faulted, 0) << way.name;
    EXPECT_GT(killed, 0) << way.name;
  }
  test::exchange_failure = EINVAL;
}

}  // namespace
}  // namespace ew
