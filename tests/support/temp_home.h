#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/app_state.h"
#include "core/command_context.h"
#include "core/runtime.h"
#include "core/service_config.h"
#include "core/shell_port.h"

namespace ew::test {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh folder for one test; removed with its content afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// A shell stand-in that records what the commands ask of it.
class FakeShell final : public ShellPort {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void request_exit(int code) override;
  std::optional<std::string> pick_folder() override;

  void set_picked_folder(std::optional<std::string> folder);
  std::vector<std::pair<std::string, nlohmann::json>> events() const;
  std::vector<int> exit_requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::vector<int> exits_;
  std::optional<std::string> picked_;
};

// A launcher home in a temporary folder, with the user's known folders inside it too, a fake
// shell and a runtime: everything a command needs.
class LauncherFixture {
 public:
  explicit LauncherFixture(Config config = {}, ServiceConfig service = {});

  std::filesystem::path home() const { return dir.path() / "home"; }
  std::string log() const;
  // Dispatches a command and waits for its answer.
  Answer call(std::string_view name, nlohmann::json args = nlohmann::json::object());

  TempDir dir;
  ScopedEnv env;
  FakeShell shell;
  ServiceConfig service;
  AppState app;
  Runtime runtime;
  CommandContext context;
};

}  // namespace ew::test
