// This program's user database answers no user (support/no_user_entry.cpp), so without a usable
// HOME the launcher has no profile folder and must find a temporary folder of the user's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "game/game_fixtures.h"
#include "news/news_cache.h"
#include "platform/known_folders.h"
#include "support/https_server.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace ew {
namespace {

namespace fs = std::filesystem;
using test::LauncherFixture;

// A user id other than the test's, used to give folders away with lchown, which only root may do.
constexpr uid_t kOtherUser = 12345;
constexpr const char* kOnlyRoot = "only root can give a folder to another user";

bool is_root() { return ::geteuid() == 0; }

// The per-user folder's name ends with the effective uid, e.g. "-1000" for uid 1000.
std::string own_name() { return "emberwake-" + std::to_string(::geteuid()); }

// All three paths lie inside the fixture's own folder: the shared temporary folder, a runtime
// folder, and the user's own folder inside the shared one.
fs::path shared_tmp(const LauncherFixture& launcher) { return launcher.dir / "tmp"; }
fs::path runtime(const LauncherFixture& launcher) { return launcher.dir / "run"; }
fs::path own(const LauncherFixture& launcher) { return shared_tmp(launcher) / own_name(); }

// The mode is set after creating the folder, so it is exact whatever the umask, e.g. 01777 keeps
// the sticky bit. Parents that are created keep the default mode.
void make_folder(const fs::path& folder, unsigned mode) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(mode));
}

// lchown changes a link itself, not its target. A failing ASSERT here ends only this helper, not
// the test.
void give_away(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path; }

void use_runtime(LauncherFixture& launcher, const fs::path& folder) {
  launcher.env.set("XDG_RUNTIME_DIR", folder.string());
}

// No launcher home of the variable's and no application-data folder: only the temporary folders.
void without_homes(LauncherFixture& launcher) {
  // Only the temporary folders remain as candidates once these four variables are gone.
  for (const char* name : {"EW_LAUNCHER_HOME", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    launcher.env.unset(name);
  }
  // The shared folder starts with the default mode; cases that need another mode call make_folder
  // again, which resets the mode.
  fs::create_directories(shared_tmp(launcher));
}

// Every entry below `folder` with its owner, mode and content, links not followed.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // Keyed by path relative to `folder`. The value is "uid mode", plus the content for regular
  // files, read with lstat so links are not followed. Comparing two snapshots catches any entry
  // made, removed, given to another owner, changed in mode or rewritten.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0);
    std::string text = std::to_string(info.st_uid) + " " + std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode)) text += " " + test::read_file(entry.path());
    entries[fs::relative(entry.path(), folder).string()] = text;
  }
  return entries;
}

// Runs a program with its standard error stream going to `errors`; gives its standard output.
std::string run_with_errors_in(const fs::path& errors, const std::vector<std::string>& argv) {
  // Standard error is saved so it can be put back after the child has run.
  const int saved = ::dup(STDERR_FILENO);
  // O_TRUNC leaves only the latest run's errors in the file. O_CLOEXEC covers only `file`: the
  // copy made by dup2 on descriptor 2 is not close-on-exec, so the child inherits it.
  const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  auto out = test::run_program(argv).out;
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return out;
}

// Where the private folder is expected: the runtime folder itself, the user's own folder in the
// shared folder, or no folder at all.
enum class Private { runtime, own, none };

struct Case {
  const char* name;
  void (*plant)(LauncherFixture& launcher);
  Private expected;
  // Set for cases that give a folder to another user, which only root can do.
  bool needs_root = false;
};

// A runtime folder is used only when it is absolute, a real folder rather than a link, owned by
// the user, mode 0700 and inside a parent that not everyone can write; otherwise the user's own
// folder is tried. That folder may be missing (it is then made) or readable by the group, but any
// group or other write access, a link, a file or another owner leaves no folder at all.
const Case kCases[] = {
    {"OwnRuntimeFolder",
     [](LauncherFixture& l) {
       make_folder(runtime(l), 0700);
       use_runtime(l, runtime(l));
     },
     Private::runtime},
    {"RuntimeFolderOpenToTheGroup",
     [](LauncherFixture& l) {
       // 0750 is refused here, while the own folder at 0750 is accepted further down.
       make_folder(runtime(l), 0750);
       use_runtime(l, runtime(l));
     },
     Private::own},
    {"RuntimeFolderThroughALink",
     [](LauncherFixture& l) {
       make_folder(l.dir / "linked", 0700);
       // Refused as a link even though the folder it points to is 0700.
       fs::create_directory_symlink(l.dir / "linked", runtime(l));
       use_runtime(l, runtime(l));
     },
     Private::own},
    {"RuntimeFolderOfAnotherUser",
     [](LauncherFixture& l) {
       make_folder(runtime(l), 0700);
       give_away(runtime(l));
       use_runtime(l, runtime(l));
     },
     Private::own, true},
    {"RuntimeFolderInAFolderAnyoneCanWriteTo",
     [](LauncherFixture& l) {
       // The run folder is private, but its parent is open to anyone, who could rename it and put
       // another folder in its place.
       make_folder(l.dir / "open" / "run", 0700);
       make_folder(l.dir / "open", 0777);
       use_runtime(l, l.dir / "open" / "run");
     },
     Private::own},
    {"RelativeRuntimeFolder", [](LauncherFixture& l) { use_runtime(l, "run"); }, Private::own},
    {"MissingRuntimeFolder", [](LauncherFixture& l) { use_runtime(l, l.dir / "missing"); }, Private::own},
    {"NoFolderYet", [](LauncherFixture&) {}, Private::own},
    {"OwnFolderThere", [](LauncherFixture& l) { make_folder(own(l), 0700); }, Private::own},
    {"OwnFolderReadableByTheGroup", [](LauncherFixture& l) { make_folder(own(l), 0750); }, Private::own},
    {"FolderWritableByTheGroup", [](LauncherFixture& l) { make_folder(own(l), 0770); }, Private::none},
    {"FolderWritableByAnyone", [](LauncherFixture& l) { make_folder(own(l), 0777); }, Private::none},
    {"LinkToAPrivateFolder",
     [](LauncherFixture& l) {
       make_folder(l.dir / "linked", 0700);
       fs::create_directory_symlink(l.dir / "linked", own(l));
     },
     Private::none},
    {"FileInTheFoldersPlace", [](LauncherFixture& l) { test::write_file(own(l), ""); }, Private::none},
    {"FolderOfAnotherUser",
     [](LauncherFixture& l) {
       make_folder(own(l), 0700);
       give_away(own(l));
     },
     Private::none, true},
    {"TemporaryFolderAnyoneCanWriteToWithoutTheStickyBit",
     [](LauncherFixture& l) { make_folder(shared_tmp(l), 0777); }, Private::none},
    {"TemporaryFolderTheGroupCanWriteTo", [](LauncherFixture& l) { make_folder(shared_tmp(l), 0775); },
     Private::none},
    {"TemporaryFolderAnyoneCanWriteToWithTheStickyBit",
     [](LauncherFixture& l) { make_folder(shared_tmp(l), 01777); }, Private::own},
    {"TemporaryFolderOfAnotherUser",
     [](LauncherFixture& l) {
       make_folder(shared_tmp(l), 01777);
       give_away(shared_tmp(l));
     },
     Private::none, true},
    {"MissingTemporaryFolder", [](LauncherFixture& l) { l.env.set("TMPDIR", (l.dir / "missing").string()); },
     Private::none},
};

class PrivateFolder : public ::testing::TestWithParam<Case> {};

TEST_P(PrivateFolder, TheHomeAndTheDefaultGameFolderLieOnlyInAFolderNoOtherUserControls) {
  const Case& c = GetParam();
  if (c.needs_root && !is_root()) GTEST_SKIP() << kOnlyRoot;
  // HOME unset, or set but not absolute: no profile folder either way.
  for (const bool relative_home : {false, true}) {
    SCOPED_TRACE(relative_home ? "HOME relative" : "HOME unset");
    LauncherFixture launcher;
    without_homes(launcher);
    if (relative_home) launcher.env.set("HOME", "relative");
    c.plant(launcher);

    std::optional<fs::path> folder;
    if (c.expected == Private::runtime) folder = runtime(launcher);
    if (c.expected == Private::own) folder = own(launcher);
    // Gives the path under the expected folder, or nullopt when none is expected, so every check
    // compares optionals.
    const auto below = [&](const fs::path& name) {
      return folder ? std::optional<fs::path>(*folder / name) : std::nullopt;
    };
    // Every query agrees on the folder: the private folder, the home, the record, the default game
    // folder and boot's answer, which uses "" when there is none.
    EXPECT_EQ(platform::private_temp_folder(), folder);
    EXPECT_EQ(launcher_home(), below("Emberwake Launcher"));
    EXPECT_EQ(settings_path(), below(fs::path("Emberwake Launcher") / "launcher.json"));
    const auto game = below(fs::path("Games") / "Emberwake");
    EXPECT_EQ(default_install_dir(), game);
    EXPECT_EQ(launcher.call("boot").value["install"]["dir"], game ? game->string() : "");
  }
}

// Each instance is named after its case, so the names must be valid test names without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PrivateFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(PrivateTemporaryFolder, AFolderMadeHereIsTheUsersAlone) {
  LauncherFixture launcher;
  without_homes(launcher);
  // With umask 0, the mode seen below is the one the code sets, not one the umask narrowed; the
  // old mask is put back at once.
  const mode_t mask = ::umask(0);
  const auto folder = platform::private_temp_folder();
  ::umask(mask);
  ASSERT_EQ(folder, own(launcher));
  EXPECT_EQ(fs::status(*folder).permissions(), fs::perms(0700));
}

// A record, log and news left in a folder that another user can write are never taken, and
// nothing is written anywhere in the shared folder.
TEST(NoPrivateFolder, TheLauncherReadsAndWritesNothingThere) {
  LauncherFixture launcher;
  without_homes(launcher);
  const auto planted = own(launcher) / "Emberwake Launcher";
  test::write_file(planted / "launcher.json", R"({"install_dir": "/planted/game", "name": "Mallory"})");
  test::write_file(planted / "launcher.log", "1 planted\n");
  test::write_file(planted / "news-cache" / "index.json", R"([{"id": "planted"}])");
  // A home lying directly in the shared folder, outside the user's own folder, must be ignored as
  // well.
  test::write_file(shared_tmp(launcher) / "Emberwake Launcher" / "launcher.json", R"({"name": "Mallory"})");
  // The own folder is opened to everyone only after planting, and the snapshot is taken next.
  fs::permissions(own(launcher), fs::perms(0777));
  const auto before = tree(shared_tmp(launcher));

  // The planted record is not read: load_config gives the defaults.
  EXPECT_EQ(render_config(load_config()), render_config(Config{}));
  const auto boot = launcher.call("boot").value;
  EXPECT_EQ(boot["name"], "");
  EXPECT_EQ(boot["install"]["dir"], "");
  EXPECT_EQ(launcher.call("log_text").value, "");
  EXPECT_EQ(launcher.call("news_cached").value, nlohmann::json::array());
  // The change still resolves; it is kept only in memory.
  EXPECT_TRUE(launcher.call("set_close", {{"on", false}}).resolved);
  // Direct log and cache writes leave the shared folder unchanged too.
  log_line("not written");
  write_cached_json("index.json", nlohmann::json::array());
  EXPECT_EQ(tree(shared_tmp(launcher)), before);
}

TEST(NoPrivateFolder, InstallingWithoutAChosenFolderAsksForOne) {
  test::HttpsServer server;
  LauncherFixture launcher{Config{}, test::dev_service_on(server)};
  // No HOME, no runtime folder and a missing TMPDIR leave no default game folder.
  launcher.env.unset("HOME");
  launcher.env.unset("XDG_RUNTIME_DIR");
  launcher.env.set("TMPDIR", (launcher.dir / "missing").string());
  // A valid signed build is served, so the install can fail only for want of a folder.
  const auto archive = test::game_zip("7");
  server.serve("/builds/7.zip", test::HttpReply::text(200, archive));
  server.serve(
      test::manifest_path("playtest"),
      test::HttpReply::text(200, test::signed_manifest(test::windows_manifest_body(
                                     "playtest", 7, "https://dl.emberwake.test/builds/7.zip", archive))));

  // The failure comes back as the command's answer and is also logged.
  EXPECT_EQ(launcher.call("install_game").value, "write: no safe default folder");
  EXPECT_TRUE(launcher.log().ends_with(" install failed: write: no safe default folder\n")) << launcher.log();
  EXPECT_EQ(launcher.app.lock()->install_dir, "");
  // The missing TMPDIR folder is not created.
  EXPECT_FALSE(fs::exists(launcher.dir / "missing"));
}

// The launcher program started without HOME by another user than the one who made the shared
// folders: it keeps to its defaults in memory, leaves those folders as they were, and says once
// per run on its error stream that it has no home.
TEST(NoPrivateFolder, TheLauncherLeavesAnotherUsersFoldersAlone) {
  if (!is_root()) GTEST_SKIP() << kOnlyRoot;
  test::TempDir dir;
  test::ScopedEnv env;
  const auto tmp = dir / "tmp";
  // A home is planted in both places: directly in the shared folder and in the user's own folder.
  for (const auto& home : {tmp / "Emberwake Launcher", tmp / own_name() / "Emberwake Launcher"}) {
    test::write_file(home / "launcher.json", R"({"install_dir": "/planted/game", "name": "Mallory"})");
    test::write_file(home / "launcher.log", "1 planted\n");
  }
  // Everything below tmp is given away, while tmp itself stays with the user running the test.
  for (const auto& entry : fs::recursive_directory_iterator(tmp)) give_away(entry.path());
  const auto before = tree(tmp);

  for (const char* name : {"EW_LAUNCHER_HOME", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) env.unset(name);
  env.set("TMPDIR", tmp.string());
  // With no user entry, the child cannot find a profile folder in the user database either.
  env.set("LD_PRELOAD", EW_NO_USER_ENTRY_PATH);
  // Under AddressSanitizer the preloaded library comes before its runtime, which it would refuse.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The option is appended to whatever ASAN_OPTIONS already holds.
  env.set("ASAN_OPTIONS", std::string(asan == nullptr ? "" : asan) + ":verify_asan_link_order=0");

  const auto errors = dir / "stderr";
  // Each run truncates `errors`, so the file shows only that run's messages.
  const auto invoke = [&](const std::string& command, const std::string& args) {
    return run_with_errors_in(errors, {EW_INVOKE_PATH, command, args});
  };
  const std::string told =
      "no private folder for the launcher home: settings are kept in memory and nothing is logged\n";

  const auto boot = invoke("boot", "{}");
  ASSERT_TRUE(boot.starts_with("resolve ")) << boot;
  const auto info = nlohmann::json::parse(boot.substr(8));
  EXPECT_EQ(info["name"], "");
  EXPECT_EQ(info["install"]["dir"], "");
  EXPECT_EQ(test::read_file(errors), told);
  EXPECT_EQ(invoke("set_close", R"({"on": false})"), "resolve null\n");
  // After the second run, the truncated file again holds the message once: it is said once per
  // run.
  EXPECT_EQ(test::read_file(errors), told);
  // Nothing was logged, so the log text is empty.
  EXPECT_EQ(invoke("log_text", "{}"), "resolve \"\"\n");
  EXPECT_EQ(tree(tmp), before);
}

}  // namespace
}  // namespace ew
