#include "app/launcher_state.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/command_list.h"
#include "core/config.h"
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

}  // namespace
}  // namespace ew
