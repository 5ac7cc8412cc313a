/*
 * Runs the development server as a background program and sends each launcher command through the
 * invoke program, one process per command, then reads its printed lines back into events and an
 * answer. SetUp waits for the server to print its EW_DEV_CONNECT_TO line and puts that value into
 * the fixture's environment, which the child processes share, so every command reaches this
 * server. The tests then walk whole player journeys: sign-in, install, file check, play, channel
 * change, the address prompt and the news.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "support/background_program.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One run of emberwake-invoke: its events in order and its answer.
struct Invoked {
  // Event names and payloads in the order they were printed.
  std::vector<std::pair<std::string, json>> events;
  // resolve sets resolved and reject leaves it false; answer holds the JSON of either.
  bool resolved = false;
  json answer;
};

// Parses the lines "event NAME JSON" and the closing "resolve JSON" or "reject JSON".
Invoked parse_invoke_output(const std::string& out) {
  Invoked invoked;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    const std::string kind = line.substr(0, space);
    // A line with no blank yields an empty rest.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (kind == "event") {
      const auto name_end = rest.find(' ');
      // With no second blank, name_end is npos and npos + 1 wraps to 0, so the whole rest is
      // parsed as JSON.
      invoked.events.emplace_back(rest.substr(0, name_end), json::parse(rest.substr(name_end + 1)));
    } else if (kind == "resolve" || kind == "reject") {
      invoked.resolved = kind == "resolve";
      // A later resolve or reject line overwrites an earlier one.
      invoked.answer = json::parse(rest);
    } else {
      // Any other line fails the test, but parsing goes on.
      ADD_FAILURE() << "unexpected output line: " << line;
    }
  }
  return invoked;
}

// Polls `done` until it holds or a generous limit passes.
template <class Check>
bool eventually(Check done) {
  // The 30-second deadline is checked only after a failed poll, with 20 ms between polls, so a
  // condition that already holds costs no sleep.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The development password of an account, from the servers' accounts file.
std::string dev_password(const std::string& name) {
  // Reads the accounts file in the server's directory, so the tests need not repeat passwords.
  // Names match exactly, and a missing one throws logic_error.
  const auto file = json::parse(test::read_file(EW_DEV_SERVER_DIR "/accounts.json"));
  for (const auto& account : file["accounts"]) {
    if (account["name"] == name) return account["password"];
  }
  throw std::logic_error("no development account " + name);
}

// The development servers on a free port and a launcher home of its own, reached the way a
// maintainer's development build reaches them: EW_DEV_CONNECT_TO and the development CA.
class DevServers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waits up to 60 seconds for the server to print this line and fails with its output
    // otherwise; the value is passed on as EW_DEV_CONNECT_TO.
    const auto connect_to = server.wait_for_line("EW_DEV_CONNECT_TO=", 60s);
    ASSERT_TRUE(connect_to.has_value()) << server.output();
    launcher.env.set("EW_DEV_CONNECT_TO", *connect_to);
  }

  // Runs one command in a new process. A nonzero exit is a failure, but the output is still
  // parsed.
  static Invoked invoke(const std::string& name, const json& args = json::object()) {
    const auto result = test::run_program({EW_INVOKE_PATH, name, args.dump()});
    EXPECT_EQ(result.exit_code, 0) << name;
    return parse_invoke_output(result.out);
  }
  // resolved and rejected give back the answer after checking which way the command ended.
  static json resolved(const std::string& name, const json& args = json::object()) {
    const auto invoked = invoke(name, args);
    EXPECT_TRUE(invoked.resolved) << name << " answered " << invoked.answer;
    return invoked.answer;
  }
  static json rejected(const std::string& name, const json& args = json::object()) {
    const auto invoked = invoke(name, args);
    EXPECT_FALSE(invoked.resolved) << name << " answered " << invoked.answer;
    return invoked.answer;
  }

  test::TempDir server_dir;        // made before the launcher fixture points TMPDIR into its own folder
  test::LauncherFixture launcher;  // temporary home and known folders, also for the child processes
  // Declared last, so it starts after the other two members exist and is destroyed first. Port 0
  // lets it pick a free port, and its log goes in server_dir.
  test::BackgroundProgram server{{EW_DEV_SERVER_PATH, "--port", "0"}, server_dir / "server.log"};
};

TEST_F(DevServers, APlayerSignsInInstallsChecksAndSwitchesChannel) {
  // Before sign-in, refresh reports signin. The password with one extra character is refused as
  // wrong, and blanks around the name are trimmed.
  EXPECT_EQ(resolved("refresh"), json({{"state", "signin"}}));
  EXPECT_EQ(rejected("sign_in", {{"name", "Ash"}, {"password", dev_password("Ash") + "x"}}), "wrong");
  EXPECT_EQ(resolved("sign_in", {{"name", " Ash "}, {"password", dev_password("Ash")}}),
            json({{"name", "Ash"}, {"state", "open"}}));
  auto boot = resolved("boot");
  EXPECT_EQ(boot["signedIn"], true);
  EXPECT_EQ(boot["name"], "Ash");
  EXPECT_EQ(boot["askEmail"], false);
  EXPECT_EQ(resolved("refresh"), json({{"name", "Ash"}, {"state", "open"}})) << "the session is checked";

  // The latest channel reports build 12 before anything is installed.
  auto latest = resolved("latest");
  EXPECT_EQ(latest["build"], 12);
  EXPECT_EQ(latest["version"], "0.12.0");
  EXPECT_EQ(latest["present"], false);

  const auto games = launcher.dir / "games";
  EXPECT_EQ(resolved("set_folder", {{"path", games.string()}})["chosen"], true);
  // Every install event must be progress, and its phases must run download, unpack, check in that
  // order, with each run of one phase counted once.
  const auto install = invoke("install_game");
  ASSERT_TRUE(install.resolved) << install.answer;
  EXPECT_EQ(install.answer["present"], true);
  EXPECT_EQ(install.answer["build"], 12);
  std::vector<std::string> phases;
  for (const auto& [name, payload] : install.events) {
    EXPECT_EQ(name, "progress");
    const auto phase = payload["phase"].get<std::string>();
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"download", "unpack", "check"}));
  const auto& first_report = install.events.at(0).second;
  // 1u << 20 is 1 MiB, which the first report's total must exceed.
  EXPECT_GT(first_report["total"].get<std::uint64_t>(), 1u << 20) << "big enough to show progress";
  // After install every file checks out against a known list.
  EXPECT_EQ(resolved("check_files"), json({{"bad", 0}, {"known", true}}));
  EXPECT_EQ(resolved("boot")["install"]["present"], true);

  // Play answers started; the game's start shows as a file it writes in its folder, polled for up
  // to 30 seconds.
  EXPECT_EQ(resolved("play"), json({{"state", "started"}}));
  const std::filesystem::path game = install.answer["dir"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(game / "started.txt"); }))
      << "the stand-in game notes its start";

  // Switching to experimental changes what latest reports.
  resolved("set_channel", {{"channel", "experimental"}});
  latest = resolved("latest");
  EXPECT_EQ(latest["build"], 13) << "the experimental pick reads the test deployment";
  EXPECT_EQ(latest["version"], "0.13.0-test");

  // Logout answers null, and boot and refresh both see that the session is gone.
  EXPECT_EQ(resolved("logout"), json(nullptr));
  EXPECT_EQ(resolved("boot")["signedIn"], false);
  EXPECT_EQ(resolved("refresh"), json({{"state", "signin"}}));
}

TEST_F(DevServers, AnAccountWithoutAnAddressIsAskedForOne) {
  // A banned account is refused, and a lowercase name signs in to the account with its stored
  // capitals.
  EXPECT_EQ(rejected("sign_in", {{"name", "Cinder"}, {"password", dev_password("Cinder")}}), "banned");
  EXPECT_EQ(resolved("sign_in", {{"name", "rowan"}, {"password", dev_password("Rowan")}}),
            json({{"name", "Rowan"}, {"state", "open"}}));
  EXPECT_EQ(resolved("boot")["askEmail"], true);

  const std::string password = dev_password("Rowan");
  // Each refused address keeps the prompt open, and the launcher passes on the server's error
  // word.
  EXPECT_EQ(rejected("set_email", {{"password", password}, {"email", "ash@emberwake.test"}}), "emailtaken");
  EXPECT_EQ(rejected("set_email", {{"password", password}, {"email", "rowan"}}), "email");
  EXPECT_EQ(rejected("set_email", {{"password", password + "x"}, {"email", "rowan@emberwake.test"}}),
            "wrong");
  EXPECT_EQ(resolved("boot")["askEmail"], true) << "a failed answer asks again";

  // Blanks around the address are trimmed before it is stored, and the prompt then stops.
  EXPECT_EQ(resolved("set_email", {{"password", password}, {"email", " rowan@emberwake.test "}}),
            json({{"email", "rowan@emberwake.test"}}));
  const auto boot = resolved("boot");
  EXPECT_EQ(boot["askEmail"], false);
  EXPECT_EQ(boot["email"], "rowan@emberwake.test");
  EXPECT_EQ(resolved("refresh"), json({{"name", "Rowan"}, {"state", "open"}}));
}

TEST_F(DevServers, NewsComesWithItsPicturesAndArticles) {
  // Four items in a fixed order; each hero is either a data URL of the given image type or null.
  const auto items = resolved("news");
  ASSERT_TRUE(items.is_array());
  ASSERT_EQ(items.size(), 4u);
  const std::pair<const char*, const char*> heroes[] = {
      {"harvest-of-embers", "data:image/webp;base64,"},
      {"frostfall-test-build", "data:image/webp;base64,"},
      {"forge-rework", "data:image/jpeg;base64,"},
      {"launcher-notes-2", nullptr},
  };
  for (std::size_t i = 0; i < std::size(heroes); ++i) {
    SCOPED_TRACE(heroes[i].first);
    EXPECT_EQ(items[i]["id"], heroes[i].first);
    if (heroes[i].second == nullptr) {
      EXPECT_TRUE(items[i]["hero"].is_null());
    } else {
      ASSERT_TRUE(items[i]["hero"].is_string());
      EXPECT_EQ(items[i]["hero"].get<std::string>().rfind(heroes[i].second, 0), 0u);
    }
  }
  // news_cached must give the same list once news has fetched it.
  EXPECT_EQ(resolved("news_cached"), items) << "the list is cached";

  const auto article = resolved("article", {{"url", items[0]["url"]}});
  EXPECT_EQ(article["title"], items[0]["title"]);
  // Counts the block kinds of the first article; its one image must be embedded as a PNG data URL.
  std::map<std::string, int> kinds;
  for (const auto& block : article["blocks"]) {
    ++kinds[block["kind"]];
    if (block["kind"] == "image") {
      ASSERT_TRUE(block["src"].is_string()) << "the picture line's picture is embedded";
      EXPECT_EQ(block["src"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    }
  }
  EXPECT_EQ(kinds,
            (std::map<std::string, int>{{"heading", 1}, {"image", 1}, {"item", 3}, {"para", 2}, {"sub", 2}}));
  // Every listed article must give at least one block.
  for (const auto& item : items) {
    SCOPED_TRACE(item["id"].get<std::string>());
    EXPECT_FALSE(resolved("article", {{"url", item["url"]}})["blocks"].empty());
  }
}

}  // namespace
}  // namespace ew
