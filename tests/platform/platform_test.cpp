/*
 * Tests the path rules for Windows and POSIX forms, and how the known folders are found from HOME,
 * the XDG variables and the user-dirs.dirs file. When HOME is unset, empty or relative, the
 * folders fall back to the home the user database records for this user.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/path_rules.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::platform {
namespace {

// A drive letter with a separator, or a UNC or device prefix in either slash, is absolute. A drive
// with no separator, a path rooted without a drive, and a digit where the letter goes are not.
TEST(PathRules, AbsoluteInTheWindowsSense) {
  const std::pair<const char*, bool> cases[] = {
      {R"(C:\Games)", true},
      {"c:/games", true},
      {R"(\\server\share)", true},
      {"//server/share", true},
      {R"(\\?\C:\x)", true},
      {"C:games", false},
      {"C:", false},
      {R"(\games)", false},
      {"/games", false},
      {"games", false},
      {"", false},
      {R"(1:\x)", false},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(is_absolute_windows(path), absolute) << path;
}

TEST(PathRules, AbsoluteInThePosixSense) {
  EXPECT_TRUE(is_absolute_posix("/games"));
  EXPECT_TRUE(is_absolute_posix("//x"));
  // For POSIX only a leading slash counts, even a doubled one; a Windows drive path and a tilde
  // path are relative.
  for (const char* path : {"games", "", "./x", "C:\\x", "~/x"}) EXPECT_FALSE(is_absolute_posix(path)) << path;
}

TEST(PathRules, JoinAddsASeparatorOnlyWhenMissing) {
  EXPECT_EQ(join_windows("D:\\Games", "Emberwake"), "D:\\Games\\Emberwake");
  // The root already ends in a separator, so none is added, and an existing forward slash is kept
  // as the style.
  EXPECT_EQ(join_windows("D:\\", "Emberwake"), "D:\\Emberwake");
  EXPECT_EQ(join_windows("D:/Games/", "Emberwake"), "D:/Games/Emberwake");
  EXPECT_EQ(join_posix("/games", "Emberwake"), "/games/Emberwake");
  EXPECT_EQ(join_posix("/", "Emberwake"), "/Emberwake");
}

TEST(KnownFolders, FollowTheXdgVariables) {
  test::TempDir dir;
  test::ScopedEnv env;
  const auto home = dir.path() / "home";
  env.set("HOME", home.string());
  // With XDG_DATA_HOME unset the roaming folder falls back to HOME/.local/share. XDG_CONFIG_HOME
  // names a folder with no user-dirs.dirs yet, so downloads and desktop take their defaults under
  // HOME.
  env.unset("XDG_DATA_HOME");
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  EXPECT_EQ(roaming_app_data_folder(), home / ".local" / "share");
  EXPECT_EQ(downloads_folder(), home / "Downloads");
  EXPECT_EQ(desktop_folder(), home / "Desktop");

  // The comment line must be skipped, $HOME inside a value is expanded to the HOME set above, and
  // an absolute value is taken as written.
  test::write_file(
      dir.path() / "config" / "user-dirs.dirs",
      "# written by "
      "xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"/srv/desk\"\n");
  EXPECT_EQ(downloads_folder(), home / "Fetched");
  EXPECT_EQ(desktop_folder(), std::filesystem::path("/srv/desk"));

  // A relative XDG_DATA_HOME is ignored, and the default under HOME is used again.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(roaming_app_data_folder(), home / ".local" / "share");
}

TEST(KnownFolders, WithoutAnAbsoluteHomeTheProfileIsTheUsersHomeInTheUserDatabase) {
  const passwd* user = ::getpwuid(::geteuid());
  // The comparison needs a user database entry with an absolute home; without one the test skips.
  if (user == nullptr || user->pw_dir[0] != '/') GTEST_SKIP() << "no home of this user in the user database";
  const std::filesystem::path database_home = user->pw_dir;
  test::ScopedEnv env;
  env.unset("XDG_DATA_HOME");
  // nullptr stands for an unset HOME. In each of the three cases both the profile and the roaming
  // folder below it must come from the database home.
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
    if (home == nullptr) {
      env.unset("HOME");
    } else {
      env.set("HOME", home);
    }
    EXPECT_EQ(profile_folder(), database_home) << (home == nullptr ? "unset" : home);
    EXPECT_EQ(roaming_app_data_folder(), database_home / ".local" / "share");
  }
}

}  // namespace
}  // namespace ew::platform
