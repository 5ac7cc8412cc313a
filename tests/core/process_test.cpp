/*
 * Tests platform::start_detached, which starts a program in a given working folder and returns its
 * pid or the system's error text. FakeGame records how it was started in reports. The first test
 * checks the working folder, the standard streams on /dev/null, an environment variable passed on
 * unchanged, a session of its own, and that the launcher is left with no child to reap. The second
 * test checks that each failure gives the system's text for the error and also leaves no child.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/fake_game.h"
#include "support/scoped_working_folder.h"
#include "support/temp_home.h"

namespace ew {
namespace {

namespace fs = std::filesystem;

TEST(StartDetached, StartsTheProgramInItsFolderWithNothingLeftToReap) {
  const struct {
    const char* name;
    bool relative;
  } cases[] = {{"absolute paths", false}, {"paths relative to the launcher's folder", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("EW_FAKE_GAME_MARK", "passed on as is");
    test::FakeGame game(dir / "Game");
    test::ScopedWorkingFolder working(dir.path());

    const auto started = row.relative ? platform::start_detached("Game/Emberwake.exe", "Game")
                                      : platform::start_detached(game.exe(), game.folder());
    ASSERT_TRUE(started.ok()) << started.error();
    // Checked as soon as start_detached returns, so any helper process must already be reaped by
    // then.
    EXPECT_TRUE(test::has_no_children()) << "the game or the helper is still the launcher's child";

    const auto reports = game.wait_for_reports(1);
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports.front();
    EXPECT_EQ(report.at("pid"), std::to_string(*started));
    // Even when started with a relative folder, the game reports its working folder as the
    // absolute path.
    EXPECT_EQ(report.at("cwd"), game.folder().string());
    EXPECT_EQ(report.at("args"), "0");
    EXPECT_EQ(report.at("stdin"), "/dev/null");
    EXPECT_EQ(report.at("stdout"), "/dev/null");
    EXPECT_EQ(report.at("stderr"), "/dev/null");
    EXPECT_EQ(report.at("mark"), "passed on as is");
    // getsid(0) is the session of the calling process, the launcher's.
    EXPECT_NE(::getsid(*started), ::getsid(0)) << "the game shares the launcher's session";
    game.release();
  }
}

TEST(StartDetached, GivesTheSystemsReasonWhenTheProgramCannotStart) {
  const struct {
    const char* name;
    const char* content;  // of the program; nothing: no program
    fs::perms perms;
    bool folder_exists;
    std::string reason;
  } cases[] = {
      {"no execute permission", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write, true,
       "Permission denied"},
      {"unknown program format", "MZ\x90 not a program\n", fs::perms::owner_all, true, "Exec format error"},
      {"no program", nullptr, fs::perms::none, true, "No such file or directory"},
      {"no working folder", "#!/bin/sh\n", fs::perms::owner_all, false, "No such file or directory"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const auto program = dir / "bin" / "Emberwake.exe";
    if (row.content != nullptr) {
      test::write_file(program, row.content);
      fs::permissions(program, row.perms);
    }
    const auto folder = row.folder_exists ? dir.path() : dir / "missing";

    const auto started = platform::start_detached(program, folder);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), row.reason);
    EXPECT_TRUE(test::has_no_children());
  }
}

}  // namespace
}  // namespace ew
