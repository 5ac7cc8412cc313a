#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/app_state.h"
#include "core/command_context.h"
#include "core/runtime.h"
#include "core/service_config.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ew::test {

// A launcher home in a temporary folder, with the user's known folders inside it too, a fake
// shell and a runtime: everything a command needs.
class LauncherFixture {
 public:
  explicit LauncherFixture(Config config = {}, ServiceConfig service = {});

  std::filesystem::path home() const { return dir.path() / "home"; }
  std::string log() const;
  // Dispatches a command and waits for its answer.
  Answer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object());

  TempDir dir;
  ScopedEnv env;
  FakeShell shell;
  ServiceConfig service;
  AppState app;
  Runtime runtime;
  CommandContext context;
};

}  // namespace ew::test
