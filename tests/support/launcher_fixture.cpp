/*
 * Sets up a launcher home and the user's known folders under the temporary folder through
 * environment variables, then runs commands through the dispatcher with the fixture's context and
 * waits for the answer the dispatcher hands to its callback.
 */
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/command_list.h"
#include "core/dispatcher.h"
#include "support/test_files.h"

namespace ew::test {

LauncherFixture::LauncherFixture(Config config, ServiceConfig service_config)
    : service(std::move(service_config)), app(std::move(config)), context{app, shell, runtime, service} {
  env.set("EW_LAUNCHER_HOME", home().string());
  env.set("HOME", (dir.path() / "user").string());
  env.set("XDG_DATA_HOME", (dir.path() / "user" / "data").string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "user" / "config").string());
  env.set("TMPDIR", (dir.path() / "tmp").string());
  // EW_CHANNEL is removed so that a value set where the tests run does not reach the commands.
  env.unset("EW_CHANNEL");
}

std::string LauncherFixture::log() const { return read_file(home() / "launcher.log"); }

Answer LauncherFixture::call(std::string_view name, const nlohmann::json& args) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  // A false return means the dispatcher knows no such command, which throws before any wait.
  if (!dispatch_command(command_list(), context, name, args,
                        [&answered](Answer answer) { answered.set_value(std::move(answer)); })) {
    throw std::logic_error("not a command: " + std::string(name));
  }
  // Blocks until the callback has set the promise, on whichever thread it runs.
  Answer answer = future.get();
  // The dispatcher's last net must never be reached: every input has its own answer.
  if (!answer.resolved && answer.value.is_string() &&
      answer.value.get_ref<const std::string&>().starts_with("internal error")) {
    ADD_FAILURE() << name << " answered " << answer.value.get_ref<const std::string&>();
  }
  return answer;
}

}  // namespace ew::test
