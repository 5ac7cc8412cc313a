/*
 * Tests the launcher's play call end to end against a scripted HTTPS account API and a fake game
 * program in the launcher's Games/Emberwake folder. A play call first checks the stored session,
 * or the account status without one, and, when the account may play, starts the game and answers
 * without waiting for it. Each case compares the answer and whether it resolved, the log lines,
 * leftover child processes, and what the running game reports about its working folder and
 * standard streams. Further tests cover saving a rejected session, closing the launcher after a
 * start, and repeated starts.
 */
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "account/account_test_support.h"
#include "core/config_parse.h"
#include "support/fake_game.h"
#include "support/scoped_working_folder.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpReply;

// How the fake game is left before the call; no_folder_chosen keeps the program but never sets
// install_dir.
enum class Game { present, no_program, not_executable, unknown_format, no_folder_chosen };

// Takes the status first to read like the case tables; HttpReply::json takes the body first.
HttpReply api_answer(int status, const json& body) { return HttpReply::json(body, status); }

// The launcher with a scripted account API and a stand-in game in its install folder.
class PlayWorld {
 public:
  // Members are built in declaration order, api, then launcher, then game, so the launcher can
  // take the server's config and the game can use launcher.dir; reordering the fields would read
  // them before they exist.
  PlayWorld(Config config, bool api_reachable, Game kind = Game::present)
      : launcher(std::move(config), api_reachable ? api.service_config() : test::unreachable_service()),
        game(launcher.dir / "Games" / "Emberwake") {
    switch (kind) {
      case Game::present: break;
      // Leaves the folder without its program, which play answers with notinstalled.
      case Game::no_program: fs::remove(game.exe()); break;
      case Game::not_executable:
        // Only owner read and write remain, so starting it fails with Permission denied.
        fs::permissions(game.exe(), fs::perms::owner_read | fs::perms::owner_write);
        break;
      case Game::unknown_format:
        // Content the system cannot run, so starting it fails with Exec format error.
        test::write_file(game.exe(), "MZ\x90 not a program for this system\n");
        break;
      case Game::no_folder_chosen: break;
    }
    // install_dir is set through the app lock; left unset, play must answer notinstalled.
    if (kind != Game::no_folder_chosen) launcher.app.lock()->install_dir = game.folder().string();
  }

  // The messages of the log, without their times.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    std::istringstream lines(launcher.log());
    std::string line;
    while (std::getline(lines, line)) messages.push_back(line.substr(line.find(' ') + 1));
    return messages;
  }

  test::HttpsServer api;
  test::LauncherFixture launcher;
  test::FakeGame game;
};

// A stored session and name; close_on_launch stays off unless asked.
Config signed_in(bool close_on_launch = false) {
  Config config;
  config.session = "s1";
  config.name = "Ash";
  config.close_on_launch = close_on_launch;
  return config;
}

const json kStarted = {{"state", "started"}};

TEST(Play, ChecksTheAccountThenStartsTheGame) {
  const std::string exe_placeholder = "{exe}";
  const struct {
    const char* name;
    bool session;
    std::optional<HttpReply> api;  // the answer to the session check or status request; none: unreachable
    Game game;
    bool resolved;
    json answer;
    std::vector<std::string> log;  // "{exe}" stands for the game program's path
  } cases[] = {
      {"session accepted",
       true,
       api_answer(200, {{"ok", true}, {"state", "open"}}),
       Game::present,
       true,
       kStarted,
       {"started {exe}"}},
      {"session stored, account API unreachable",
       true,
       std::nullopt,
       Game::present,
       true,
       kStarted,
       {"api unreachable: error sending request for url (https://api.emberwake.test/launcher/session)",
        "started {exe}"}},
      {"account API busy",
       true,
       api_answer(429, {{"ok", false}, {"error", "slow"}}),
       Game::present,
       false,
       "rate",
       {}},
      {"account API down", true, api_answer(503, {{"ok", false}}), Game::present, false, "unavailable", {}},
      {"account API's own word",
       true,
       api_answer(403, {{"ok", false}, {"error", "banned"}}),
       Game::present,
       false,
       "banned",
       {}},
      {"no session stored",
       false,
       api_answer(200, {{"ok", false}}),
       Game::present,
       true,
       {{"state", "signin"}},
       {}},
      {"no session stored, account API unreachable",
       false,
       std::nullopt,
       Game::present,
       true,
       {{"state", "signin"}, {"offline", true}},
       {}},
      {"session rejected",
       true,
       api_answer(401, {{"ok", false}, {"error", "expired"}}),
       Game::present,
       true,
       {{"state", "signin"}},
       {}},
      {"account in another state",
       true,
       api_answer(200, {{"ok", true}, {"state", "locked"}}),
       Game::present,
       true,
       {{"state", "locked"}, {"name", "Ash"}},
       {}},
      {"no game program", true, api_answer(200, {{"ok", true}}), Game::no_program, false, "notinstalled", {}},
      {"no install folder chosen",
       true,
       api_answer(200, {{"ok", true}}),
       Game::no_folder_chosen,
       false,
       "notinstalled",
       {}},
      {"program without execute permission",
       true,
       api_answer(200, {{"ok", true}}),
       Game::not_executable,
       false,
       "start",
       {"start failed: Permission denied"}},
      {"program of an unknown format",
       true,
       api_answer(200, {{"ok", true}}),
       Game::unknown_format,
       false,
       "start",
       {"start failed: Exec format error"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Config config = row.session ? signed_in() : Config{};
    // Forced off so no row makes the launcher exit; closing is tested on its own below.
    config.close_on_launch = false;
    PlayWorld world(config, row.api.has_value(), row.game);
    // Both routes give the same reply, so the row's answer applies whichever request play makes
    // for its session state.
    if (row.api) {
      world.api.route("POST", "/launcher/session",
                      [reply = *row.api](const test::HttpRequest&) { return reply; });
      world.api.route("GET", "/launcher/status",
                      [reply = *row.api](const test::HttpRequest&) { return reply; });
    }

    // Without a chosen folder, a program in the launcher's own working folder must not start.
    std::optional<test::ScopedWorkingFolder> working;
    // The game folder becomes the working folder, so a lookup relative to it would find the
    // program; play must still answer notinstalled.
    if (row.game == Game::no_folder_chosen) working.emplace(world.game.folder());

    const auto answer = world.launcher.call("play");
    EXPECT_EQ(answer.resolved, row.resolved);
    EXPECT_EQ(answer.value, row.answer);

    std::vector<std::string> expected_log;
    // Replaces the {exe} marker with this world's game path, which differs for each world.
    for (auto line : row.log) {
      if (auto at = line.find(exe_placeholder); at != std::string::npos) {
        line.replace(at, exe_placeholder.size(), world.game.exe().string());
      }
      expected_log.push_back(line);
    }
    EXPECT_EQ(world.log_messages(), expected_log);
    // No child process may remain, whether or not the game started.
    EXPECT_TRUE(test::has_no_children());

    // Rows that did not answer started must leave the fake game without reports.
    if (answer.value != kStarted) {
      EXPECT_TRUE(world.game.reports().empty()) << "a game was started";
      continue;
    }
    // Waits for the one report the started game writes about itself.
    const auto reports = world.game.wait_for_reports(1);
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports.front();
    // The game runs in its own folder with every standard stream on /dev/null.
    EXPECT_EQ(report.at("cwd"), world.game.folder().string());
    EXPECT_EQ(report.at("args"), "0");
    EXPECT_EQ(report.at("stdin"), "/dev/null");
    EXPECT_EQ(report.at("stdout"), "/dev/null");
    EXPECT_EQ(report.at("stderr"), "/dev/null");
    // Answered while the game still runs: the launcher does not wait for it.
    EXPECT_EQ(::kill(std::stoi(report.at("pid")), 0), 0);
  }
}

// A 401 clears only the session in the saved launcher.json; the name stays.
TEST(Play, RejectedSessionIsClearedAndSaved) {
  PlayWorld world(signed_in(), true);
  world.api.route("POST", "/launcher/session", [](const test::HttpRequest&) {
    return api_answer(401, {{"ok", false}, {"error", "expired"}});
  });
  EXPECT_EQ(world.launcher.call("play").value, (json{{"state", "signin"}}));
  const auto saved = parse_config(test::read_file(world.launcher.home() / "launcher.json"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->session, "");
  EXPECT_EQ(saved->name, "Ash");
}

// The close_on_launch value at the moment of play decides: changing it with set_close after the
// start neither cancels nor adds an exit.
TEST(Play, ClosesTheLauncherAfterTheStartOnlyWhenAskedBeforeIt) {
  const struct {
    const char* name;
    bool close_on_launch;
    std::optional<bool> set_close_after;
    bool exits;
  } cases[] = {
      {"close asked", true, std::nullopt, true},
      {"close not asked", false, std::nullopt, false},
      {"close withdrawn after the start", true, false, true},
      {"close asked after the start", false, true, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    PlayWorld world(signed_in(row.close_on_launch), true);
    world.api.route("POST", "/launcher/session", [](const test::HttpRequest&) {
      return api_answer(200, {{"ok", true}, {"state", "open"}});
    });

    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(world.launcher.call("play").value, kStarted);
    if (row.set_close_after) world.launcher.call("set_close", {{"on", *row.set_close_after}});

    // Watch well past the close delay, noting when the exit was asked for.
    std::promise<void> watched;
    // A timer in the launcher's runtime ends the watch after 1000ms; until then the loop polls
    // every 5ms and notes when an exit request first appears.
    world.launcher.runtime.run_after(1000ms, [&watched] { watched.set_value(); });
    auto done = watched.get_future();
    std::optional<std::chrono::steady_clock::duration> exit_after;
    auto note_exit = [&] {
      if (!exit_after && !world.launcher.shell.exit_requests().empty()) {
        exit_after = std::chrono::steady_clock::now() - before;
      }
    };
    while (done.wait_for(5ms) != std::future_status::ready) note_exit();
    // One last look after the timer fires, in case the request came during the final interval.
    note_exit();

    // Exit code 0, asked for exactly once, and only in rows that close.
    EXPECT_EQ(world.launcher.shell.exit_requests(), row.exits ? std::vector<int>{0} : std::vector<int>{});
    if (exit_after) {
      // An exit may come no earlier than 600ms after play was called.
      EXPECT_GE(*exit_after, 600ms) << "the launcher closed before the delay";
    }
    // The game starts in every row, whether or not the launcher closes.
    EXPECT_EQ(world.game.wait_for_reports(1).size(), 1u);
  }
}

// Two plays start two processes with different pids and log one started line each.
TEST(Play, EveryCallStartsAGameOfItsOwn) {
  PlayWorld world(signed_in(), true);
  world.api.route("POST", "/launcher/session", [](const test::HttpRequest&) {
    return api_answer(200, {{"ok", true}, {"state", "open"}});
  });
  EXPECT_EQ(world.launcher.call("play").value, kStarted);
  EXPECT_EQ(world.launcher.call("play").value, kStarted);

  const auto reports = world.game.wait_for_reports(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].at("pid"), reports[1].at("pid"));
  const std::string started = "started " + world.game.exe().string();
  EXPECT_EQ(world.log_messages(), (std::vector<std::string>{started, started}));
}

}  // namespace
}  // namespace ew
