/*
 * Provides the pieces a command test stands on. ScopedEnv restores the environment variables it
 * changed, and TempDir gives a folder that is removed afterwards. FakeShell records what commands
 * ask of the shell, under one mutex because commands may call it from other threads.
 * LauncherFixture points the launcher home and the user's known folders into its TempDir. Its
 * call() runs a command through the dispatcher and blocks until the command answers.
 */
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <stdexcept>

#include "app/command_list.h"
#include "core/dispatcher.h"

namespace ew::test {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the value before the first change is kept: set("A","1") then set("A","2") restores A's
  // original value, not "1".
  if (saved_.count(name) != 0) return;
  const char* old = std::getenv(name.c_str());
  saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

TempDir::TempDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("ew-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::filesystem::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests make folders unreadable on purpose; give access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Symlinks are left alone, so targets outside the folder keep their permissions.
    if (!it->is_symlink())
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(path_, error);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void FakeShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  // The ordered_json payload is stored as nlohmann::json, whose objects keep their keys sorted.
  events_.emplace_back(std::string(event), payload);
}

void FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
}

// This gives nullopt until set_picked_folder is called.
std::optional<std::string> FakeShell::pick_folder() {
  std::lock_guard lock(mutex_);
  return picked_;
}

void FakeShell::set_picked_folder(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  picked_ = std::move(folder);
}

std::vector<std::pair<std::string, nlohmann::json>> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> FakeShell::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

// Members are built in declared order, so context refers to an app, shell, runtime and service
// that are already constructed. The variables below are set only afterwards, so the constructors
// of app and runtime see the environment as it was.
LauncherFixture::LauncherFixture(Config config, ServiceConfig service_config)
    : service(std::move(service_config)),
      app(std::move(config)),
      runtime(),
      context{app, shell, runtime, service} {
  env.set("EW_LAUNCHER_HOME", home().string());
  env.set("HOME", (dir.path() / "user").string());
  env.set("XDG_DATA_HOME", (dir.path() / "user" / "data").string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "user" / "config").string());
  env.set("TMPDIR", (dir.path() / "tmp").string());
  // An EW_CHANNEL from the outer environment is removed for the test; env restores it afterwards.
  env.unset("EW_CHANNEL");
}

std::string LauncherFixture::log() const { return read_file(home() / "launcher.log"); }

Answer LauncherFixture::call(std::string_view name, nlohmann::json args) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  // dispatch_command returns false for a name it does not know. Otherwise the future blocks until
  // the command calls back, from whatever thread; a second callback would make set_value throw
  // std::future_error.
  if (!dispatch_command(command_list(), context, name, args,
                        [&answered](Answer answer) { answered.set_value(std::move(answer)); })) {
    throw std::logic_error("not a command: " + std::string(name));
  }
  Answer answer = future.get();
  // The dispatcher's last net must never be reached: every input has its own answer.
  if (!answer.resolved && answer.value.is_string() &&
      answer.value.get_ref<const std::string&>().starts_with("internal error")) {
    ADD_FAILURE() << name << " answered " << answer.value.get_ref<const std::string&>();
  }
  return answer;
}

}  // namespace ew::test
