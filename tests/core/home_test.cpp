/*
 * Tests the launcher home and its log. launcher_home follows EW_LAUNCHER_HOME and falls back to a
 * folder under the user's data directory. log_line appends to launcher.log, mode 0600, lines that
 * start with the Unix time in seconds. The log rotates to launcher.old.log only once it has grown
 * past 524288 bytes, whatever already lies at the old name, and logging into an unusable place
 * neither throws nor replaces what is in the way.
 */
#include "core/home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "support/launcher_fixture.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::read_file;
using test::write_file;

class LauncherHome : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  std::filesystem::path data() const { return launcher.dir.path() / "user" / "data"; }
};

TEST_F(LauncherHome, UsesTheVariableAsTheHomeItself) {
  EXPECT_EQ(launcher_home(), launcher.home());
  EXPECT_EQ(settings_path(), launcher.home() / "launcher.json");
}

TEST_F(LauncherHome, FallsBackForEmptyOrNonUnicodeValues) {
  // An empty value, or one that is not valid UTF-8, falls back to "Emberwake Launcher" under
  // data().
  for (const char* value : {"", "/tmp/\xFF\xFE"}) {
    launcher.env.set("EW_LAUNCHER_HOME", value);
    EXPECT_EQ(launcher_home(), data() / "Emberwake Launcher") << value;
  }
}

// Each line is the seconds count, a space, the message unchanged (newlines included) and a
// newline, and an empty message still makes a line. The time must be within 5 seconds of now.
TEST_F(LauncherHome, LogLinesCarryTheTimeAndTheMessageUnchanged) {
  log_line("two\nwords ");
  log_line("");
  const auto log = launcher.log();
  const auto first_space = log.find(' ');
  ASSERT_NE(first_space, std::string::npos);
  const long long seconds = std::stoll(log.substr(0, first_space));
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(std::time(nullptr)), 5.0);
  EXPECT_EQ(log.substr(first_space), " two\nwords \n" + log.substr(0, first_space) + " \n");
  struct stat info {};
  ASSERT_EQ(::stat((launcher.home() / "launcher.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

// A log of exactly 524288 bytes is not rotated, so the "at limit" line takes it past the limit.
// The next log_line then moves it to launcher.old.log, replacing "previous", and starts a fresh
// log holding only the new line.
TEST_F(LauncherHome, LogRotatesOnlyPastTheLimit) {
  const auto log = launcher.home() / "launcher.log";
  const auto old = launcher.home() / "launcher.old.log";
  write_file(log, std::string(524288, 'a'));
  write_file(old, "previous");
  log_line("at limit");
  EXPECT_GT(std::filesystem::file_size(log), 524288U);
  EXPECT_EQ(read_file(old), "previous");

  log_line("past limit");
  // substr is needed because the old log also holds the "at limit" line written after the a's.
  EXPECT_EQ(read_file(old).substr(0, 524288), std::string(524288, 'a'));
  const auto fresh = read_file(log);
  EXPECT_EQ(fresh.substr(fresh.find(' ')), " past limit\n");
}

// The old log's name is the launcher's: what lies there is replaced, never written through, and
// where it cannot be replaced the log is bounded all the same.
TEST_F(LauncherHome, TheLogStaysBoundedWhateverLiesAtTheOldLogsName) {
  namespace fs = std::filesystem;
  using Plant = void (*)(const fs::path& at, const fs::path& outside);
  const std::pair<const char*, Plant> cases[] = {
      {"a folder", [](const fs::path& at, const fs::path&) { write_file(at / "inside", "kept"); }},
      {"a link", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"a link to nothing",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_symlink(outside.parent_path() / "missing", at);
       }},
      {"a pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  const auto log = launcher.home() / "launcher.log";
  const auto old = launcher.home() / "launcher.old.log";
  const auto outside = launcher.dir.path() / "outside";
  // 524289 bytes is one past the limit, so the first log_line rotates.
  const std::string full(524289, 'a');
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(launcher.home());
    write_file(log, full);
    write_file(outside, "someone else's");
    plant(old, outside);
    log_line("past limit");
    const auto fresh = read_file(log);
    // Under 100 bytes shows the full log did not stay current, whether it was moved or could not
    // be.
    EXPECT_LT(fresh.size(), 100U);
    EXPECT_EQ(fresh.substr(fresh.find(' ')), " past limit\n");
    EXPECT_EQ(read_file(outside), "someone else's");
    EXPECT_FALSE(fs::exists(launcher.dir.path() / "missing"));
    // A folder at the old name is kept with its contents. In every other case the old name now
    // holds the rotated log as a plain file, not a link.
    if (fs::is_directory(old)) {
      EXPECT_EQ(read_file(old / "inside"), "kept");
    } else {
      EXPECT_EQ(read_file(old), full);
    }
  }
}

// Modes are reset to 0600 whether the log is appended to or rotated, for both the current file and
// the old one.
TEST_F(LauncherHome, BothGenerationsOfTheLogArePrivateWhateverModeTheyHad) {
  const auto log = launcher.home() / "launcher.log";
  const auto old = launcher.home() / "launcher.old.log";
  const auto mode_of = [](const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions());
  };
  write_file(log, "1 written before\n");
  std::filesystem::permissions(log, std::filesystem::perms(0644));
  log_line("kept private");
  EXPECT_EQ(mode_of(log), 0600U);

  write_file(log, std::string(524289, 'a'));
  std::filesystem::permissions(log, std::filesystem::perms(0644));
  log_line("past limit");
  EXPECT_EQ(read_file(old), std::string(524289, 'a'));
  EXPECT_EQ(mode_of(old), 0600U);
  EXPECT_EQ(mode_of(log), 0600U);
}

// A home under a regular file cannot be created, and a folder at launcher.log cannot be opened as
// a file. Both log_line calls must return quietly and leave the folder in place.
TEST_F(LauncherHome, LoggingIntoAnUnusablePlaceIsSilent) {
  write_file(launcher.dir.path() / "file", "");
  launcher.env.set("EW_LAUNCHER_HOME", (launcher.dir.path() / "file" / "home").string());
  log_line("lost");  // must neither throw nor crash
  std::filesystem::create_directories(launcher.home() / "launcher.log");
  launcher.env.set("EW_LAUNCHER_HOME", launcher.home().string());
  log_line("lost too");
  EXPECT_TRUE(std::filesystem::is_directory(launcher.home() / "launcher.log"));
}

}  // namespace
}  // namespace ew
