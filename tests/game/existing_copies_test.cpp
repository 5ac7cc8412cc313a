/*
 * Tests the search for copies of the game already on disk, and the found, adopt and decline
 * commands built on it. Each test lays out a fake user folder below the fixture's directory with
 * make_game and, where needed, an XDG user-dirs file. It then compares the launcher's JSON answer
 * with answer_of built from relative paths. The search cases fix its bounds: depth, hidden folders
 * and .app bundles, links, a 400-entry cap per folder, folders reached twice, and root order.
 * Adopt and decline are checked both in the launcher's state in memory and in launcher.json as
 * saved.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config_parse.h"
#include "game/copy_search.h"
#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::write_file;

// A copy is a folder holding an Emberwake.exe file beside an Emberwake_Data folder. build.txt is
// written only when a text is given, and the cases show that a missing or non-numeric one gives
// build 0.
void make_game(const fs::path& folder, const std::string& build_text = "") {
  write_file(folder / "Emberwake.exe", "");
  fs::create_directories(folder / "Emberwake_Data");
  if (!build_text.empty()) write_file(folder / "build.txt", build_text);
}

// The XDG user-folder file of the fake user.
void set_user_dirs(const fs::path& user, const std::string& lines) {
  // In the cases that call this, $HOME stands for user(), so the downloads and desktop roots move
  // to folders inside the fake user.
  write_file(user / "config" / "user-dirs.dirs", lines);
}

struct Expected {
  std::string path;  // relative to the user's home
  std::int64_t build;
  // The root the copy was found under (downloads, desktop, games), or previous for the folder
  // passed as the earlier choice.
  std::string place;
};

class ExistingCopiesTest : public ::testing::Test {
 protected:
  fs::path user() const { return launcher.dir.path() / "user"; }
  std::string text(const std::string& relative) const { return (user() / relative).string(); }

  // Keeps the given order, because the answers are compared as arrays and order matters.
  json answer_of(const std::vector<Expected>& expected) const {
    auto list = json::array();
    for (const auto& item : expected) {
      list.push_back({{"path", text(item.path)}, {"build", item.build}, {"place", item.place}});
    }
    return list;
  }

  // An unreadable or missing file yields a default Config, which the tests compare against a
  // non-default expectation.
  Config saved_config() const {
    auto parsed = parse_config(test::read_file(launcher.home() / "launcher.json"));
    return parsed.value_or(Config{});
  }

  test::LauncherFixture launcher;
};

struct LayoutCase {
  const char* name;
  std::function<void(const fs::path& user)> arrange;
  std::vector<Expected> expected;
};

TEST_F(ExistingCopiesTest, SearchesTheKnownFoldersWithinTheirBounds) {
  const std::vector<LayoutCase> cases = {
      {"two levels below a root are searched, three are not",
       [](const fs::path& user) {
         make_game(user / "Downloads/a/b");
         make_game(user / "Downloads/p/q/r");
       },
       {{"Downloads/a/b", 0, "downloads"}}},
      {"a copy inside a copy is not listed",
       [](const fs::path& user) {
         make_game(user / "Desktop/outer");
         make_game(user / "Desktop/outer/inner");
       },
       {{"Desktop/outer", 0, "desktop"}}},
      {"hidden folders and app bundles are not entered; a bundle is still tested itself",
       [](const fs::path& user) {
         make_game(user / "Downloads/.cache/Game");
         make_game(user / "Downloads/.hidden");
         make_game(user / "Downloads/Tools.app/Game");
         // Kit.app sits directly under Games, so it is tested as a candidate itself, while
         // Tools.app/Game would need the bundle to be entered.
         make_game(user / "Games/Kit.app");
       },
       {{"Games/Kit.app", 0, "games"}}},
      {"links are never followed",
       [](const fs::path& user) {
         make_game(user / "elsewhere/Game");
         fs::create_directories(user / "Downloads");
         fs::create_directories(user / "Desktop");
         // Both links reach a real copy, so the empty answer shows that neither a linked folder
         // nor a link to the copy is taken.
         fs::create_directory_symlink(user / "elsewhere", user / "Downloads/link");
         fs::create_directory_symlink(user / "elsewhere/Game", user / "Desktop/game-link");
       },
       {}},
      {"a root is tested itself, whatever its name",
       [](const fs::path& user) {
         set_user_dirs(user, "XDG_DOWNLOAD_DIR=\"$HOME/Shop.app\"\nXDG_DESKTOP_DIR=\"$HOME/Tools.app\"\n");
         make_game(user / "Shop.app");
         // Tools.app is the desktop root and Game under it stays unlisted: a root named like a
         // bundle is tested but still not entered.
         make_game(user / "Tools.app/Game");
       },
       {{"Shop.app", 0, "downloads"}}},
      {"a folder reached from two roots is listed once, with the earlier root's place",
       [](const fs::path& user) {
         // The desktop root lies inside Downloads, so Game is reached from both roots. Downloads
         // is searched first, and that decides the place.
         set_user_dirs(user, "XDG_DESKTOP_DIR=\"$HOME/Downloads/Desktop\"\n");
         make_game(user / "Downloads/Desktop/Game");
       },
       {{"Downloads/Desktop/Game", 0, "downloads"}}},
      {"roots are listed in order, each copy with its build",
       [](const fs::path& user) {
         // " 42\n" reads as 42, so surrounding whitespace is ignored. The listing follows root
         // order (downloads, desktop, games), not the order the copies were made.
         make_game(user / "Games/Emberwake", " 42\n");
         make_game(user / "Desktop/Old", "7");
         make_game(user / "Downloads/New", "not a number");
       },
       {{"Downloads/New", 0, "downloads"}, {"Desktop/Old", 7, "desktop"}, {"Games/Emberwake", 42, "games"}}},
  };
  for (const auto& layout : cases) {
    SCOPED_TRACE(layout.name);
    // Each layout starts from an empty user folder so that copies from earlier cases cannot leak
    // into its answer.
    fs::remove_all(user());
    fs::create_directories(user());
    layout.arrange(user());

    const auto answer = launcher.call("found");
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, answer_of(layout.expected));
  }
}

TEST_F(ExistingCopiesTest, ReadsOnlyTheFirst400EntriesOfAFolder) {
  const auto many = user() / "Downloads" / "many";
  for (int i = 0; i < 405; ++i) make_game(many / ("copy" + std::to_string(i)));

  std::vector<Expected> first_listed;
  // The expected copies are the first 400 in the order the directory lists them, not sorted by
  // name, so the search must read entries in that same order.
  for (const auto& entry : fs::directory_iterator(many)) {
    if (first_listed.size() == 400) break;
    first_listed.push_back({"Downloads/many/" + entry.path().filename().string(), 0, "downloads"});
  }

  const auto answer = launcher.call("found");
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(answer.value, answer_of(first_listed));
}

TEST_F(ExistingCopiesTest, WritesEachCopyAsPathBuildPlaceInThatOrder) {
  make_game(user() / "Downloads/Game", "12");
  const auto answer = launcher.call("found");
  ASSERT_TRUE(answer.resolved) << answer.value;
  // page_text is the exact serialized text, so the key order path, build, place is checked here,
  // which the json equality used elsewhere cannot see.
  EXPECT_EQ(answer.page_text(),
            R"([{"path":)" + json(text("Downloads/Game")).dump() + R"(,"build":12,"place":"downloads"}])");
  EXPECT_EQ(to_json({"p", -3, "games"}).dump(), R"({"path":"p","build":-3,"place":"games"})");
}

TEST_F(ExistingCopiesTest, ListsThePreviousFolderFirstAndSkipsDeclinedTexts) {
  make_game(user() / "Downloads/Game", "3");
  make_game(user() / "Desktop/Other", "5");
  const struct {
    const char* name;
    std::vector<std::string> declined;
    std::vector<Expected> expected;
  } cases[] = {
      {"nothing declined", {}, {{"Downloads/Game", 3, "previous"}, {"Desktop/Other", 5, "desktop"}}},
      {"a declined copy is skipped", {text("Desktop/Other")}, {{"Downloads/Game", 3, "previous"}}},
      {"only an equal text declines",
       {text("Desktop/Other/"), text("desktop/other")},
       {{"Downloads/Game", 3, "previous"}, {"Desktop/Other", 5, "desktop"}}},
      {"the previous folder can be declined too",
       {text("Downloads/Game")},
       {{"Desktop/Other", 5, "desktop"}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    json listed = json::array();
    // The first argument is the previous folder. It comes first with place previous and is not
    // listed again as downloads, although the search reaches it.
    for (const auto& install : scan_for_installs(text("Downloads/Game"), row.declined)) {
      listed.push_back(json(to_json(install)));
    }
    EXPECT_EQ(listed, answer_of(row.expected));
  }
}

TEST_F(ExistingCopiesTest, FoundSearchesOnlyWhileNoCopyIsSettled) {
  make_game(user() / "Downloads/Game");
  const struct {
    const char* name;
    bool scan_done;
    std::string install_dir;
    std::vector<Expected> expected;
  } cases[] = {
      {"the offer was answered before", true, "", {}},
      {"the stored folder holds the game", false, text("elsewhere/Installed"), {}},
      {"the stored folder lost the game",
       false,
       text("elsewhere/Gone"),
       {{"Downloads/Game", 0, "downloads"}}},
  };
  make_game(user() / "elsewhere/Installed");
  make_game(user() / "elsewhere/Gone/Inner");  // the stored folder itself is tested, not searched
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    {
      // The fields are set anew for each row. Once the offer was answered, or the stored folder
      // holds the game, found answers an empty list.
      auto config = launcher.app.lock();
      config->scan_done = row.scan_done;
      config->install_dir = row.install_dir;
    }
    const auto answer = launcher.call("found");
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value, answer_of(row.expected));
  }
}

TEST_F(ExistingCopiesTest, AdoptMakesTheCopyTheInstallFolder) {
  make_game(user() / "Downloads/Game", "17\n");
  {
    auto config = launcher.app.lock();
    config->install_dir = "/somewhere/else";
    config->installed_build = 99;
    config->installed_channel = "experimental";
    config->declined = {"/declined"};
    // Leftovers of an earlier install. The expected state below shows that adopting resets channel
    // and file list to their defaults.
    config->files = {{"Emberwake.exe", 10, std::string(64, 'a')}};
  }

  const auto answer = launcher.call("adopt", {{"path", text("Downloads/Game")}});
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(
      answer.value,
      (json{
          {"dir", text("Downloads/Game")}, {"chosen", true}, {"build", 17}, {"present", true}, {"size", 0}}));

  // Only the new folder, its build from build.txt ("17\n" reads as 17), the declined list and
  // scan_done differ from a default Config.
  Config expected;
  expected.install_dir = text("Downloads/Game");
  expected.installed_build = 17;
  expected.declined = {"/declined"};
  expected.scan_done = true;
  EXPECT_EQ(*launcher.app.lock(), expected);
  EXPECT_EQ(saved_config(), expected);
  // Adopting also ends the offer, so found then lists nothing.
  EXPECT_EQ(launcher.call("found").value, json::array());
}

TEST_F(ExistingCopiesTest, AdoptRefusesAFolderThatIsNotTheGame) {
  write_file(user() / "OnlyProgram/Emberwake.exe", "");
  fs::create_directories(user() / "OnlyData/Emberwake_Data");
  // Each folder lacks one half of the pair or has the program as a directory, so both parts must
  // exist and be of the right kind.
  fs::create_directories(user() / "ProgramIsFolder/Emberwake.exe");
  fs::create_directories(user() / "ProgramIsFolder/Emberwake_Data");
  for (const auto* folder : {"Missing", "OnlyProgram", "OnlyData", "ProgramIsFolder"}) {
    SCOPED_TRACE(folder);
    const auto answer = launcher.call("adopt", {{"path", text(folder)}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "notgame");
    // A refusal leaves the state untouched and writes no launcher.json at all.
    EXPECT_EQ(*launcher.app.lock(), Config{});
    EXPECT_FALSE(fs::exists(launcher.home() / "launcher.json"));
  }
}

TEST_F(ExistingCopiesTest, DeclineStoresEachTextOnceAndEndsTheOffer) {
  make_game(user() / "Downloads/Game");
  // The same text given twice is stored once, and a text need not name an existing folder or even
  // a path of this system.
  for (const auto* path : {"C:\\not even a folder", "C:\\not even a folder", "/tmp/x"}) {
    const auto answer = launcher.call("decline", {{"path", path}});
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
  }
  Config expected;
  expected.declined = {"C:\\not even a folder", "/tmp/x"};
  expected.scan_done = true;
  EXPECT_EQ(*launcher.app.lock(), expected);
  EXPECT_EQ(saved_config(), expected);
  // Declining likewise ends the offer, even though a copy still sits in Downloads.
  EXPECT_EQ(launcher.call("found").value, json::array());
}

}  // namespace
}  // namespace ew
