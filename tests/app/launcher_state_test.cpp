/*
 * Tests setup_state and save_state against a temporary launcher home named by EW_LAUNCHER_HOME.
 * setup_state reads launcher.json into the locked app record and builds the context that
 * dispatch_command serves commands from, falling back to a default Config when the file is
 * unreadable. At start it also deletes launcher.json.<pid>.tmp entries left by processes that have
 * ended. A record written by save_state must read back equal, however large.
 */
#include "app/launcher_state.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/command_list.h"
#include "core/config.h"
#include "core/config_file.h"
#include "core/dispatcher.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

TEST(StartupState, RegistersTheRecordFromTheHomeAndServesCommands) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("EW_LAUNCHER_HOME", dir.path().string());
  test::write_file(dir / "launcher.json",
                   R"({"name": "Ember#1", "session": "s", "channel": "experimental"})");
  test::FakeShell shell;
  const auto state = setup_state(shell);
  EXPECT_EQ(state->app.lock()->name, "Ember#1");

  std::optional<Answer> answer;
  ASSERT_TRUE(dispatch_command(command_list(), state->context, "boot", nlohmann::json::object(),
                               [&](const Answer& a) { answer = a; }));
  ASSERT_TRUE(answer && answer->resolved);
  EXPECT_EQ(answer->value["signedIn"], true);
  EXPECT_EQ(answer->value["channel"], "experimental");

  // A broken file yields a default record rather than a failure.
  test::write_file(dir / "launcher.json", "{not json");
  EXPECT_EQ(*setup_state(shell)->app.lock(), Config{});
}

// Each launcher killed while saving leaves a whole copy of the record; the next start removes those
// of launchers that ended, and leaves the temporaries of running ones and anything else alone.
TEST(StartupState, RemovesTheRecordTemporariesOfLaunchersThatEnded) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  test::ScopedEnv env;
  const auto home = dir / "home";
  env.set("EW_LAUNCHER_HOME", home.string());
  // Returns the pid of a child that has already exited and been waited for.
  const auto ended = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  };
  // This child pauses until it is killed after setup_state, giving a pid of a process that is
  // still running.
  const pid_t running = ::fork();
  ASSERT_NE(running, -1);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto temporary = [&](pid_t process) { return "launcher.json." + std::to_string(process) + ".tmp"; };
  const auto dead = temporary(ended());
  const auto dead_link = temporary(ended());
  const auto dead_folder = temporary(ended());
  const auto live = temporary(running);
  const auto own = temporary(::getpid());
  test::write_file(home / "launcher.json", R"({"name": "kept"})");
  // Names without a numeric pid between the dots must be left alone.
  for (const auto& name :
       {dead, live, own, std::string("launcher.json.tmp"), std::string("launcher.json.x1.tmp")}) {
    test::write_file(home / name, "{}");
  }
  test::write_file(dir / "outside", "someone else's");
  // Under a dead pid name, the symlink itself is removed without following it, since its target
  // outside the home keeps its contents.
  fs::create_symlink(dir / "outside", home / dead_link);
  // A folder under a dead pid name is kept along with its contents.
  test::write_file(home / dead_folder / "inside", "kept");

  test::FakeShell shell;
  EXPECT_EQ(setup_state(shell)->app.lock()->name, "kept");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(home)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"launcher.json", live, own, dead_folder, "launcher.json.tmp",
                                          "launcher.json.x1.tmp"}));
  EXPECT_EQ(test::read_file(dir / "outside"), "someone else's");
}

// A game of tens of thousands of files with deep paths gives a record of many megabytes; the
// next start must read it back whole, however large.
TEST(StartupState, ReadsBackTheRecordOfALargeInstallAfterARestart) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("EW_LAUNCHER_HOME", dir.path().string());
  test::FakeShell shell;
  Config saved;
  {
    const auto state = setup_state(shell);
    auto config = state->app.lock();
    config->install_dir = (dir / "Emberwake").string();
    config->installed_build = 42;
    config->installed_channel = "latest";
    // Each of the 36000 entries has a path of about 1900 characters plus a 64-character string,
    // roughly 1990 bytes, so the record comes to about 72 MB.
    const std::string folders = "Emberwake_Data/" + std::string(1900, 'd');
    constexpr std::size_t kFiles = 36000;
    std::vector<FileEntry> files;
    files.reserve(kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
      files.push_back({folders + "/asset" + std::to_string(i) + ".bin", i,
                       std::string(64, static_cast<char>('a' + (i % 6)))});
    }
    config->files = std::move(files);
    save_state(config);
    saved = *config;
  }
  // Well past 64 MiB, the most start-up once read.
  EXPECT_GT(std::filesystem::file_size(dir / "launcher.json"), std::uint64_t{64} << 20);

  const auto restarted = setup_state(shell);
  // The whole record, including every file entry, must match what was saved.
  EXPECT_TRUE(*restarted->app.lock() == saved);
}

}  // namespace
}  // namespace ew
