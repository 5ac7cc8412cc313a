/*
 * Checks dispatch_command against the app's command_list. Names must match exactly, arguments are
 * type-checked before a command runs, and argument keys a command does not take are ignored.
 * Answers reach the callback either before the call returns or once from another thread.
 * LauncherFixture gives each test its own home and app state, and its call helper returns the
 * Answer a command produced.
 */
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "app/command_list.h"
#include "core/config_parse.h"
#include "core/launcher_version.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::LauncherFixture;

TEST(Dispatcher, MatchesNamesExactly) {
  LauncherFixture launcher;
  // Near misses, case changes, trailing whitespace and the hyphenated form all make
  // dispatch_command return false without ever calling the answer callback.
  for (const char* name : {"Play", "play ", "boot\n", "boo", "boots", "", "BOOT", "set-close"}) {
    bool answered = false;
    EXPECT_FALSE(dispatch_command(command_list(), launcher.context, name, nlohmann::json::object(),
                                  [&](const Answer&) { answered = true; }))
        << name;
    EXPECT_FALSE(answered);
  }
}

TEST(Dispatcher, RejectsMissingOrMistypedArgumentsWithoutRunning) {
  LauncherFixture launcher;
  struct Case {
    const char* name;
    nlohmann::json args;
  };
  // The cases cover a missing key, a key in the wrong case, a null or wrongly typed value, and an
  // array in place of the argument object.
  const Case cases[] = {
      {"set_close", nlohmann::json::object()}, {"set_close", {{"on", "on"}}},
      {"set_close", {{"on", nullptr}}},        {"set_close", {{"on", 1}}},
      {"set_folder", {{"path", nullptr}}},     {"set_folder", {{"Path", "/x"}}},
      {"set_channel", {{"channel", false}}},   {"set_close", nlohmann::json::array()},
  };
  for (const auto& c : cases) {
    const auto answer = launcher.call(c.name, c.args);
    EXPECT_FALSE(answer.resolved) << c.name << " " << c.args;
    ASSERT_TRUE(answer.value.is_string());
    // The rejection message must name the command.
    EXPECT_NE(answer.value.get<std::string>().find(c.name), std::string::npos) << answer.value;
  }
  // None of the rejected calls ran: close_on_launch keeps its default of true and no record was
  // saved.
  EXPECT_TRUE(launcher.app.lock()->close_on_launch);
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
}

TEST(Dispatcher, IgnoresKeysACommandDoesNotTake) {
  LauncherFixture launcher;
  const auto answer = launcher.call("set_close", {{"on", false}, {"extra", nullptr}});
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_FALSE(launcher.app.lock()->close_on_launch);
}

TEST(Dispatcher, SynchronousCommandsAnswerBeforeReturning) {
  LauncherFixture launcher;
  std::optional<Answer> answer;
  // boot answers inside dispatch_command, so the optional is filled by the time the call returns.
  EXPECT_TRUE(dispatch_command(command_list(), launcher.context, "boot", nlohmann::json::object(),
                               [&](const Answer& a) { answer = a; }));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->resolved);
  EXPECT_EQ(answer->value["version"], kLauncherVersion);
}

TEST(Dispatcher, AsynchronousCommandsAnswerOnceFromAnotherThread) {
  LauncherFixture launcher;
  launcher.shell.set_picked_folder("/games");
  std::atomic<int> answers = 0;
  std::promise<std::thread::id> answered_on;
  EXPECT_TRUE(dispatch_command(command_list(), launcher.context, "pick_folder", nlohmann::json::object(),
                               [&](const Answer& answer) {
                                 ++answers;
                                 EXPECT_EQ(answer.value, "/games");
                                 answered_on.set_value(std::this_thread::get_id());
                               }));
  // Waiting on the future blocks until the answer arrives and shows it came from another thread.
  // The counter would catch a second answer.
  EXPECT_NE(answered_on.get_future().get(), std::this_thread::get_id());
  EXPECT_EQ(answers, 1);
}

// 32 calls alternate between two channels. Whatever order they finish in, the saved file must
// match the in-memory channel, so this fails if a save from an older state lands after a newer
// one.
TEST(Dispatcher, ConcurrentCommandsKeepTheRecordConsistent) {
  LauncherFixture launcher;
  constexpr int kCalls = 32;
  std::vector<std::future<Answer>> calls;
  calls.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(std::async(std::launch::async, [&launcher, i] {
      return launcher.call("set_channel", {{"channel", i % 2 == 0 ? "experimental" : "latest"}});
    }));
  }
  for (auto& call : calls) EXPECT_TRUE(call.get().resolved);
  const auto saved = parse_config(test::read_file(launcher.home() / "launcher.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->channel, launcher.app.lock()->channel);
}

}  // namespace
}  // namespace ew
