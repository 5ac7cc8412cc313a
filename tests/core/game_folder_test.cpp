/*
 * Tests the game-folder helpers: recognising an install by an Emberwake.exe file beside an
 * Emberwake_Data folder, reading the build from build.txt with a strict decimal rule, reporting
 * install state from a Config, and choosing release channels and download URLs from EW_CHANNEL.
 * The GameFolder fixture gives a fresh folder path inside the launcher fixture's temporary
 * directory, and make_game plants the two markers there.
 */
#include "core/game_folder.h"

#include <gtest/gtest.h>

#include "core/channels.h"
#include "support/launcher_fixture.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::write_file;

namespace fs = std::filesystem;

class GameFolder : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  fs::path folder = launcher.dir.path() / "game";

  // Plants the two markers looks_like_game needs: an exe file and a data folder.
  static void make_game(const fs::path& where) {
    write_file(where / "Emberwake.exe", "");
    fs::create_directories(where / "Emberwake_Data");
  }
};

TEST_F(GameFolder, RecognisesTheGameByItsTwoMarkers) {
  EXPECT_FALSE(looks_like_game(folder));
  make_game(folder);
  EXPECT_TRUE(looks_like_game(folder));
  EXPECT_EQ(game_exe(folder), folder / "Emberwake.exe");
}

// Each case gets its own numbered folder. A marker counts by what it resolves to, so a link to the
// right kind counts, and a dangling link or the wrong kind does not.
TEST_F(GameFolder, MarkersOfTheWrongKindOrDanglingLinksDoNotCount) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool expected;
  };
  const Case cases[] = {
      {"data is a file",
       [](const fs::path& f) {
         write_file(f / "Emberwake.exe", "");
         write_file(f / "Emberwake_Data", "");
       },
       false},
      {"data missing", [](const fs::path& f) { write_file(f / "Emberwake.exe", ""); }, false},
      {"exe is a folder",
       [](const fs::path& f) {
         fs::create_directories(f / "Emberwake.exe");
         fs::create_directories(f / "Emberwake_Data");
       },
       false},
      {"data links to a folder",
       [](const fs::path& f) {
         write_file(f / "Emberwake.exe", "");
         fs::create_directories(f / "real");
         fs::create_directory_symlink(f / "real", f / "Emberwake_Data");
       },
       true},
      {"data links nowhere",
       [](const fs::path& f) {
         write_file(f / "Emberwake.exe", "");
         fs::create_directory_symlink(f / "missing", f / "Emberwake_Data");
       },
       false},
      {"exe links to a file",
       [](const fs::path& f) {
         write_file(f / "real.exe", "");
         fs::create_symlink(f / "real.exe", f / "Emberwake.exe");
         fs::create_directories(f / "Emberwake_Data");
       },
       true},
  };
  int index = 0;
  for (const auto& c : cases) {
    const auto where = launcher.dir.path() / std::to_string(index++);
    fs::create_directories(where);
    c.make(where);
    EXPECT_EQ(looks_like_game(where), c.expected) << c.name;
  }
}

TEST(ParseBuildText, FollowsTheDecimalRule) {
  // Blanks around the number and one sign are allowed, with decimal digits only. Anything else, an
  // empty text, or a value outside int64 gives 0, so "9223372036854775808", one past INT64_MAX,
  // gives 0. The multibyte sequences around 5 count as blanks, while the three-byte prefix before
  // 42 makes the text fail.
  const std::pair<const char*, std::int64_t> cases[] = {
      {" 42\n", 42},
      {"+7", 7},
      {"-3", -3},
      {"\xE3\x80\x80"
       "5\xC2\xA0",
       5},
      {"4 2", 0},
      {"42abc", 0},
      {"0x10", 0},
      {"+", 0},
      {"-", 0},
      {"+-3", 0},
      {"--3", 0},
      {"", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
      {"\xEF\xBB\xBF"
       "42",
       0},
  };
  for (const auto& [text, build] : cases) EXPECT_EQ(parse_build_text(text), build) << text;
}

// A build.txt that is missing or not valid UTF-8 gives 0, and a CRLF ending counts as blanks.
TEST_F(GameFolder, ReadBuildGivesZeroForMissingOrNonUnicodeFiles) {
  EXPECT_EQ(read_build(folder), 0);
  write_file(folder / "build.txt", "17\r\n");
  EXPECT_EQ(read_build(folder), 17);
  write_file(folder / "build.txt", "1\xFF");
  EXPECT_EQ(read_build(folder), 0);
}

// With no install_dir set, the default folder under Games is reported with chosen false and
// present false even though a game lies there, because presence is tested only for a chosen
// folder. size is the sum of the recorded file sizes, 3 + 4 = 7.
TEST_F(GameFolder, InstallStateReportsTheRecordAndTestsOnlyAChosenFolder) {
  make_game(launcher.dir.path() / "user" / "Games" / "Emberwake");  // the default folder
  Config config;
  config.installed_build = 12;
  config.files = {{"a", 3, ""}, {"b", 4, ""}};
  EXPECT_EQ(install_state(config),
            (nlohmann::json{{"dir", (launcher.dir.path() / "user/Games/Emberwake").string()},
                            {"chosen", false},
                            {"build", 12},
                            {"present", false},
                            {"size", 7}}));
  config.install_dir = folder.string();
  EXPECT_EQ(install_state(config)["present"], false);
  make_game(folder);
  EXPECT_EQ(install_state(config)["present"], true);
  EXPECT_EQ(install_state(config)["dir"], folder.string());
}

TEST(GameFolderName, IsTheProgramNameWithoutItsEndings) { EXPECT_EQ(game_folder_name(), "Emberwake"); }

TEST(Channels, ReleaseChannelIsExperimentalOnlyWhenExact) {
  EXPECT_EQ(read_release_channel("experimental"), ReleaseChannel::experimental);
  // Case changes, a trailing space, empty text and other names all fall back to latest.
  for (const char* text : {"latest", "Experimental", "experimental ", "", "beta"}) {
    EXPECT_EQ(read_release_channel(text), ReleaseChannel::latest) << text;
  }
}

TEST(Channels, DeploymentAndUrlsFollowTheEnvironment) {
  test::ScopedEnv env;
  ServiceConfig service;
  service.download_host = "dl.example.test";
  struct Case {
    std::optional<std::string> env;
    std::string latest;
    std::string experimental;
    std::string news;
  };
  const std::string root = "https://dl.example.test/";
  // beta-2 and 32 a's name a deployment, so both channels share its latest.json and news sits
  // under it. Unset, empty, playtest, uppercase, underscore and 33 characters give the default
  // layout, where experimental reads test/latest.json.
  const Case cases[] = {
      {std::nullopt, root + "latest.json", root + "test/latest.json", root + "news/index.json"},
      {"playtest", root + "latest.json", root + "test/latest.json", root + "news/index.json"},
      {"beta-2", root + "beta-2/latest.json", root + "beta-2/latest.json", root + "beta-2/news/index.json"},
      {"Beta", root + "latest.json", root + "test/latest.json", root + "news/index.json"},
      {"a_b", root + "latest.json", root + "test/latest.json", root + "news/index.json"},
      {std::string(33, 'a'), root + "latest.json", root + "test/latest.json", root + "news/index.json"},
      {std::string(32, 'a'), root + std::string(32, 'a') + "/latest.json",
       root + std::string(32, 'a') + "/latest.json", root + std::string(32, 'a') + "/news/index.json"},
      {"", root + "latest.json", root + "test/latest.json", root + "news/index.json"},
  };
  for (const auto& c : cases) {
    if (c.env) {
      env.set("EW_CHANNEL", *c.env);
    } else {
      env.unset("EW_CHANNEL");
    }
    const auto name = c.env.value_or("(unset)");
    EXPECT_EQ(manifest_url(service, server_channel("latest")), c.latest) << name;
    EXPECT_EQ(manifest_url(service, server_channel("experimental")), c.experimental) << name;
    // The channel name is matched exactly here too, so Experimental is read as latest.
    EXPECT_EQ(manifest_url(service, server_channel("Experimental")), c.latest) << name;
    EXPECT_EQ(news_index_url(service, env_channel()), c.news) << name;
  }
}

}  // namespace
}  // namespace ew
