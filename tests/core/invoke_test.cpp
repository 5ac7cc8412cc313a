/*
 * Runs the invoke program as a child process with a command name and optional JSON arguments, then
 * checks its exit code and the single answer line it prints: "resolve " followed by JSON, or
 * "reject " followed by JSON. Each test gets a fresh LauncherFixture, whose home folder the
 * program reads and writes. Together the tests pin the protocol. Answers, rejections included,
 * exit with 0; an unwritable standard output exits with 1; an unknown command name exits with 2
 * and prints nothing.
 */
#include <gtest/gtest.h>

#include "core/config_parse.h"
#include "support/launcher_fixture.h"
#include "support/run_program.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::run_program;

class Invoke : public ::testing::Test {
 protected:
  test::LauncherFixture launcher;
  const std::string invoke = EW_INVOKE_PATH;
};

TEST_F(Invoke, BootOnAnEmptyHomeAnswersTheDefaultsAndWritesNothing) {
  const auto result = run_program({invoke, "boot"});
  EXPECT_EQ(result.exit_code, 0);
  // rfind from position 0 only tests for the prefix; the ASSERT stops the test before it tries to
  // parse text that is not an answer.
  ASSERT_EQ(result.out.rfind("resolve ", 0), 0U) << result.out;
  // substr(8) skips the eight characters of "resolve ", leaving the JSON answer.
  const auto info = nlohmann::json::parse(result.out.substr(8));
  EXPECT_EQ(info["signedIn"], false);
  EXPECT_EQ(info["closeOnLaunch"], true);
  EXPECT_EQ(info["install"]["chosen"], false);
  // Booting only reads: with no record present, the home folder is not even created.
  EXPECT_FALSE(std::filesystem::exists(launcher.home()));
}

TEST_F(Invoke, RunsACommandOnTheStoredRecordAndPrintsItsAnswer) {
  test::write_file(launcher.home() / "launcher.json", R"({"name": "Ash", "session": "s"})");
  const auto result = run_program({invoke, "boot"});
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(result.out.rfind("resolve ", 0), 0U) << result.out;
  const auto info = nlohmann::json::parse(result.out.substr(8));
  EXPECT_EQ(info["name"], "Ash");
  EXPECT_EQ(info["signedIn"], true);
}

TEST_F(Invoke, SavesChangesAndReportsRejections) {
  auto result = run_program({invoke, "set_channel", R"({"channel": "experimental"})"});
  EXPECT_EQ(result.out, "resolve null\n");
  // The change is in launcher.json as soon as the command returns.
  EXPECT_EQ(parse_config(test::read_file(launcher.home() / "launcher.json"))->channel, "experimental");

  result = run_program({invoke, "set_folder", R"({"path": "relative"})"});
  EXPECT_EQ(result.exit_code, 0);
  // A relative path is an answer, not a failure: the exit code stays 0 and the refused field's
  // name comes back as a JSON string.
  EXPECT_EQ(result.out, "reject \"folder\"\n");
}

TEST_F(Invoke, ThePickerReadsStandardInput) {
  // The picker answers with the line read from standard input, without its newline; empty input
  // answers null.
  EXPECT_EQ(run_program({invoke, "pick_folder"}, "/srv/games\n").out, "resolve \"/srv/games\"\n");
  EXPECT_EQ(run_program({invoke, "pick_folder"}, "").out, "resolve null\n");
}

// A caller reading the answer line must learn that it was lost.
TEST_F(Invoke, AnOutputThatCannotBeWrittenExitsWithOne) {
  // The shell gets the invoke path as $0 and runs it with standard output on /dev/full, where
  // every write fails.
  const auto result = run_program({"/bin/sh", "-c", R"(exec "$0" boot >/dev/full)", invoke});
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(Invoke, ANameOffTheListExitsWithTwo) {
  // Command names match case by case: "Boot" is not "boot".
  const auto result = run_program({invoke, "Boot"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace ew
