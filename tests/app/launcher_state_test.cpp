#include "app/launcher_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

  test::write_file(dir / "launcher.json", "{not json");
  EXPECT_EQ(*setup_state(shell)->app.lock(), Config{});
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
  EXPECT_TRUE(*restarted->app.lock() == saved);
}

}  // namespace
}  // namespace ew
