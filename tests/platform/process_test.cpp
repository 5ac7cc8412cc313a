/*
 * Tests platform::start_detached by starting a FakeGame and reading the report it writes. The game
 * must run in the given folder with an args report of 0, its standard streams on /dev/null, the
 * environment passed on, a session of its own and no child left to the launcher. Descriptors,
 * ignored signals and a blocked mask held by the launcher must not reach the game. Each way a
 * start can fail must come back as the system's error text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): for the POSIX calls, which <csignal> lacks
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/fake_game.h"
#include "support/scoped_env.h"
#include "support/scoped_working_folder.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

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
    // The message allows for a helper process as well as the game, and neither may still be this
    // process's child once start_detached returns.
    EXPECT_TRUE(test::has_no_children()) << "the game or the helper is still the launcher's child";

    const auto reports = game.wait_for_reports(1);
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports.front();
    // The id returned must be the game's own, which the getsid check below also relies on.
    EXPECT_EQ(report.at("pid"), std::to_string(*started));
    EXPECT_EQ(report.at("cwd"), game.folder().string());
    EXPECT_EQ(report.at("args"), "0");
    EXPECT_EQ(report.at("stdin"), "/dev/null");
    EXPECT_EQ(report.at("stdout"), "/dev/null");
    EXPECT_EQ(report.at("stderr"), "/dev/null");
    EXPECT_EQ(report.at("mark"), "passed on as is");
    // getsid(0) is this process's session, so a different value means the game was put in a
    // session of its own.
    EXPECT_NE(::getsid(*started), ::getsid(0)) << "the game shares the launcher's session";
    game.release();
  }
}

TEST(StartDetached, TheGameGetsNoneOfTheLaunchersDescriptorsOrSignalSettings) {
  test::TempDir dir;
  test::FakeGame game(dir / "Game");
  // What a launcher may hold when it starts the game: a descriptor open across exec, an ignored
  // SIGPIPE and a blocked signal on the starting thread.
  const int held = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  struct sigaction ignore {};
  struct sigaction old_pipe {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t blocked;
  sigset_t old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

  // The descriptor, the SIGPIPE handler and the mask are put back before any assertion, so a
  // failing check cannot leave them set for later tests.
  const auto started = platform::start_detached(game.exe(), game.folder());

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::close(held);
  ASSERT_TRUE(started.ok()) << started.error();
  const auto reports = game.wait_for_reports(1);
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports.front();
  // Only the three standard descriptors may be open in the game; the held one, open across exec,
  // must not appear.
  EXPECT_EQ(report.at("fds"), "0 1 2");
  EXPECT_EQ(report.at("stdin"), "/dev/null");
  EXPECT_EQ(report.at("stdout"), "/dev/null");
  EXPECT_EQ(report.at("stderr"), "/dev/null");
  // Bit n-1 stands for signal n. The C library's spawn leaves its own two signals (32 and 33)
  // ignored in every program it starts; the program's C library takes them back at start.
  constexpr std::uint64_t kLibraryOwn = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
  // sigign and sigblk are reported as hex masks. The ignored SIGPIPE must not be inherited, and no
  // signal at all may stay blocked, SIGUSR2 included.
  EXPECT_EQ(std::stoull(report.at("sigign"), nullptr, 16) & ~kLibraryOwn, 0u) << report.at("sigign");
  EXPECT_EQ(std::stoull(report.at("sigblk"), nullptr, 16), 0u) << report.at("sigblk");
  game.release();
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
  // Each row gets its own temporary folder. A null content leaves the program missing, and a false
  // folder_exists points the start at a folder that is never made.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    const auto program = dir / "bin" / "Emberwake.exe";
    if (row.content != nullptr) {
      test::write_file(program, row.content);
      fs::permissions(program, row.perms);
    }
    const auto folder = row.folder_exists ? dir.path() : dir / "missing";

    // Every failure must come back as the error text, with no child left behind from the attempt.
    const auto started = platform::start_detached(program, folder);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), row.reason);
    EXPECT_TRUE(test::has_no_children());
  }
}

}  // namespace
}  // namespace ew
