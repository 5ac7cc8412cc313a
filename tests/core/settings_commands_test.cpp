/*
 * Drives the launcher's settings commands through test::LauncherFixture, whose call takes a
 * command name and JSON arguments and gives back an answer with resolved and value. Each test
 * starts from a fresh fixture. Some tests first edit the in-memory Config through app.lock().
 * saved() then reads back whatever launcher.json holds, so a test can tell the answer, the
 * in-memory state and the saved file apart. A missing file means the command did not save.
 */
#include "core/settings_commands.h"

#include <gtest/gtest.h>

#include "core/config_parse.h"
#include "core/launcher_version.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::read_file;
using test::write_file;

class SettingsCommands : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;

  // Gives parse_config's result for the current launcher.json; tests check has_value() where a
  // save is the thing being tested.
  std::optional<Config> saved() const { return parse_config(read_file(launcher.home() / "launcher.json")); }
};

TEST_F(SettingsCommands, BootOfAFreshLauncherGivesTheDefaults) {
  // A fresh fixture answers the defaults: the install folder sits under the fixture's user home
  // and both channels are latest.
  const auto answer = launcher.call("boot");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, (nlohmann::json{
                              {"name", ""},
                              {"email", ""},
                              {"askEmail", false},
                              {"signedIn", false},
                              {"install",
                               {{"dir", (launcher.dir.path() / "user/Games/Emberwake").string()},
                                {"chosen", false},
                                {"build", 0},
                                {"present", false},
                                {"size", 0}}},
                              {"channel", "latest"},
                              {"installedChannel", "latest"},
                              {"closeOnLaunch", true},
                              {"platform", "windows"},
                              {"version", kLauncherVersion},
                          }));
  // Boot only reads, so no config file may appear.
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
}

TEST_F(SettingsCommands, BootAsksForAnEmailOnlyUntilThePromptIsAnswered) {
  {
    auto config = launcher.app.lock();
    config->session = "s";
    config->email_known = true;
    config->channel = "Experimental";
    config->installed_channel = "experimental";
  }
  // With a session, email_known set and the prompt not yet answered, boot asks. A channel that is
  // not exactly a known lowercase name answers as latest, while installedChannel is passed on as
  // stored.
  auto info = launcher.call("boot").value;
  EXPECT_EQ(info["askEmail"], true);
  EXPECT_EQ(info["signedIn"], true);
  EXPECT_EQ(info["channel"], "latest");
  EXPECT_EQ(info["installedChannel"], "experimental");

  // email_later answers null, records email_asked and saves, so the next boot stops asking.
  EXPECT_EQ(launcher.call("email_later").value, nullptr);
  EXPECT_EQ(launcher.call("boot").value["askEmail"], false);
  EXPECT_TRUE(saved()->email_asked);
}

TEST_F(SettingsCommands, LogTextAnswersTheLastEightyLines) {
  EXPECT_EQ(launcher.call("log_text").value, "");  // no log yet

  std::string log;
  std::string crlf_log;
  std::string expected;
  for (int i = 1; i <= 100; ++i) {
    log += "line " + std::to_string(i) + "\n";
    crlf_log += "line " + std::to_string(i) + "\r\n";
    if (i > 20) expected += (i > 21 ? "\n" : "") + std::string("line ") + std::to_string(i);
  }
  const auto log_path = launcher.home() / "launcher.log";
  // CRLF pairs become LF but a lone trailing CR stays, an empty inner line is kept, a log holding
  // only a newline answers empty, and a log that is not valid UTF-8 answers empty text yet still
  // resolves.
  const std::pair<std::string, std::string> cases[] = {
      {log, expected},        {crlf_log, expected}, {"a\n\nb", "a\n\nb"},
      {"a\r\nb\r", "a\nb\r"}, {"\n", ""},           {"ok\xFF\n", ""},
  };
  for (const auto& [text, tail] : cases) {
    write_file(log_path, text);
    const auto answer = launcher.call("log_text");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, tail);
  }
}

TEST_F(SettingsCommands, SetCloseAndSetChannelSaveEveryTime) {
  EXPECT_EQ(launcher.call("set_close", {{"on", true}}).value, nullptr);
  EXPECT_TRUE(saved().has_value());  // saved although the value did not change

  // Only the exact lowercase experimental is stored as given; any other text, even empty or in
  // another case, is stored as latest.
  const std::pair<const char*, const char*> channels[] = {
      {"experimental", "experimental"}, {"beta", "latest"}, {"", "latest"}, {"Experimental", "latest"}};
  for (const auto& [argument, stored] : channels) {
    EXPECT_EQ(launcher.call("set_channel", {{"channel", argument}}).value, nullptr);
    EXPECT_EQ(saved()->channel, stored) << argument;
  }
  launcher.call("set_close", {{"on", false}});
  EXPECT_FALSE(saved()->close_on_launch);
}

TEST_F(SettingsCommands, SetFolderRefusesRelativePathsAndChangesNothing) {
  // set_folder counts none of these as absolute, drive-letter forms included, and each is refused
  // with the error word folder.
  for (const char* path : {"games", "C:games", "C:\\Games", "", "./x"}) {
    const auto answer = launcher.call("set_folder", {{"path", path}});
    EXPECT_FALSE(answer.resolved) << path;
    EXPECT_EQ(answer.value, "folder");
  }
  // A refused path writes no file and leaves the in-memory Config equal to a default one.
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
  EXPECT_EQ(*launcher.app.lock(), Config{});
}

TEST_F(SettingsCommands, SetFolderTakesAGameFolderItself) {
  // A folder holding the executable and its data folder is taken as the install itself, and
  // build.txt's " 42\n" reads as build 42 despite the blank and the newline.
  const auto game = launcher.dir.path() / "game";
  write_file(game / "Emberwake.exe", "");
  write_file(game / "build.txt", " 42\n");
  std::filesystem::create_directories(game / "Emberwake_Data");
  {
    auto config = launcher.app.lock();
    config->installed_channel = "experimental";
    // Earlier install state is set so the test can see which parts choosing a folder clears.
    config->files = {{"a", 1, "x"}};
    config->declined = {"/d"};
  }
  const auto answer = launcher.call("set_folder", {{"path", game.string()}});
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value,
            (nlohmann::json{
                {"dir", game.string()}, {"chosen", true}, {"build", 42}, {"present", true}, {"size", 0}}));
  const auto record = saved();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->install_dir, game.string());
  EXPECT_EQ(record->installed_build, 42);
  // Choosing clears the installed channel and the file list but keeps the declined entries.
  EXPECT_EQ(record->installed_channel, "");
  EXPECT_TRUE(record->files.empty());
  EXPECT_EQ(record->declined, std::vector<std::string>{"/d"});
}

// Any other folder gets the game folder name appended, with or without a trailing slash. An
// unknown argument key is ignored, and the earlier installed build does not carry over.
TEST_F(SettingsCommands, SetFolderPlacesTheGameFolderInsideAnyOtherFolder) {
  const auto games = launcher.dir.path() / "Games";
  std::filesystem::create_directories(games);
  launcher.app.lock()->installed_build = 9;
  for (const auto& path : {games.string(), games.string() + "/"}) {
    const auto answer = launcher.call("set_folder", {{"path", path}, {"ignored", 1}});
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value["dir"], (games / "Emberwake").string());
    EXPECT_EQ(answer.value["present"], false);
    EXPECT_EQ(answer.value["build"], 0);
  }
  // Choosing a folder does not create it.
  EXPECT_FALSE(std::filesystem::exists(games / "Emberwake"));
}

// With no pick the answer is null. A picked path with an invalid byte comes back with the
// replacement sequence in its place, and nothing is saved.
TEST_F(SettingsCommands, PickFolderAnswersThePathOrNull) {
  EXPECT_EQ(launcher.call("pick_folder").value, nullptr);
  launcher.shell.set_picked_folder("/srv/g\xFFmes");
  EXPECT_EQ(launcher.call("pick_folder").value, "/srv/g\xEF\xBF\xBDmes");
  EXPECT_FALSE(std::filesystem::exists(launcher.home() / "launcher.json"));
}

}  // namespace
}  // namespace ew
