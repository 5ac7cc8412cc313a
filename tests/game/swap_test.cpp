#include "game/swap.h"
#include "game/staging_names.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <memory>

#include "app/launcher_state.h"
#include "core/config_file.h"
#include "core/game_folder.h"
#include "core/pending_record.h"
#include "game/file_list.h"
#include "game/game_fixtures.h"
#include "game/install_command.h"
#include "game/whole_swap.h"
#include "platform/path_exchange.h"
#include "support/fake_shell.h"
#include "support/save_record.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::make_game_folder;
using test::read_file;
using test::swap_into_place;
using test::TempDir;
using test::write_file;

TEST(FindGameRoot, TakesTheStageOrTheOneFolderInsideThatHoldsTheGame) {
  TempDir dir;
  const auto at_top = dir / "top";
  make_game_folder(at_top);
  EXPECT_EQ(find_game_root(at_top), at_top);

  const auto nested = dir / "nested";
  write_file(nested / "readme.txt", "x");
  make_game_folder(nested / "Emberwake");
  EXPECT_EQ(find_game_root(nested), nested / "Emberwake");

  const auto neither = dir / "neither";
  write_file(neither / "Emberwake.exe", "program but no data folder");
  std::filesystem::create_directories(neither / "deeper" / "still");
  make_game_folder(neither / "deeper" / "still" / "game");  // two levels down is not looked at
  EXPECT_EQ(find_game_root(neither), std::nullopt);

  std::filesystem::create_directories(dir / "empty");
  EXPECT_EQ(find_game_root(dir / "empty"), std::nullopt);
  EXPECT_EQ(find_game_root(dir / "missing"), std::nullopt);
}

TEST(SwapIntoPlace, CreatesAMissingFolderWithItsParents) {
  TempDir dir;
  make_game_folder(dir / "stage");
  write_file(dir / "stage" / "build.txt", "7");
  const auto target = dir / "Games" / "deep" / "Emberwake";

  ASSERT_TRUE(swap_into_place(dir / "stage", target).ok());
  EXPECT_EQ(read_file(target / "build.txt"), "7");
  EXPECT_FALSE(std::filesystem::exists(dir / "stage"));
  EXPECT_FALSE(std::filesystem::exists(previous_folder_for(target)));
}

TEST(SwapIntoPlace, ReplacesAnExistingFolderAndLeavesTheOldOneToBeRemoved) {
  TempDir dir;
  const auto target = dir / "Emberwake";
  make_game_folder(target);
  write_file(target / "old-only.txt", "old");
  write_file(dir / "Emberwake.old" / "stale.txt", "left by an interrupted run");
  make_game_folder(dir / "new");
  write_file(dir / "new" / "new-only.txt", "new");

  ASSERT_TRUE(swap_into_place(dir / "new", target).ok());
  EXPECT_EQ(read_file(target / "new-only.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(target / "old-only.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old" / "stale.txt"));
  // Where the new one was after an exchange, in "{}.old" after renames.
  EXPECT_TRUE(std::filesystem::exists(dir / "new" / "old-only.txt") ||
              std::filesystem::exists(dir / "Emberwake.old" / "old-only.txt"));

  remove_previous_game(dir / "new", target);
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
  EXPECT_EQ(read_file(target / "new-only.txt"), "new");
}

TEST(SwapIntoPlace, PutsTheOldFolderBackWhenTheNewOneCannotMoveIn) {
  TempDir dir;
  const auto target = dir / "Emberwake";
  make_game_folder(target);
  write_file(target / "save.dat", "keep me");

  const auto failure = swap_into_place(dir / "vanished-root", target);
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(install_fault_text(failure.error()).starts_with("move: "))
      << install_fault_text(failure.error());
  EXPECT_EQ(read_file(target / "save.dat"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

TEST(SwapIntoPlace, FailsWithWriteWhenTheParentCannotBeMade) {
  TempDir dir;
  write_file(dir / "file", "not a folder");
  make_game_folder(dir / "stage");
  const auto failure = swap_into_place(dir / "stage", dir / "file" / "Emberwake");
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(install_fault_text(failure.error()).starts_with("write: "))
      << install_fault_text(failure.error());
  EXPECT_TRUE(std::filesystem::exists(dir / "stage" / "Emberwake.exe"));
}

// A complete game folder whose files all tell `version`.
void make_version(const std::filesystem::path& folder, const std::string& version) {
  make_game_folder(folder);
  write_file(folder / "build.txt", version);
  write_file(folder / "Emberwake_Data" / (version + ".dat"), version);
}

// The version of the complete game in `folder`, or nothing when no whole game is there.
std::optional<std::string> complete_version(const std::filesystem::path& folder) {
  if (!looks_like_game(folder) || !std::filesystem::exists(folder / "build.txt")) return std::nullopt;
  auto version = read_file(folder / "build.txt");
  if (read_file(folder / "Emberwake_Data" / (version + ".dat")) != version) return std::nullopt;
  return version;
}

SwapMoves without_exchange(int* exchanges_asked) {
  auto moves = system_swap_moves();
  moves.exchange = [exchanges_asked](const std::filesystem::path&, const std::filesystem::path&) {
    ++*exchanges_asked;
    return std::make_error_code(std::errc::not_supported);
  };
  return moves;
}

// `real` moves that kill the process once `count` of them have been made (0: before the first,
// -1: never).
SwapMoves killed_after_moves(const SwapMoves& real, int count) {
  auto made = std::make_shared<int>(0);
  const auto killing = [made, count](const SwapMoves::Move& move) {
    return [made, count, move](const std::filesystem::path& from, const std::filesystem::path& to) {
      if (*made == count) ::raise(SIGKILL);
      const auto error = move(from, to);
      if (!error && ++*made == count) ::raise(SIGKILL);
      return error;
    };
  };
  return {killing(real.exchange), killing(real.rename)};
}

// How the child ended: its wait status, or nothing when it still ran after 30 s (it is then killed).
std::optional<int> wait_for_child(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

bool system_can_exchange(const TempDir& dir) {
  write_file(dir / "probe-a", "a");
  write_file(dir / "probe-b", "b");
  const bool can = !platform::exchange_paths(dir / "probe-a", dir / "probe-b");
  std::filesystem::remove(dir / "probe-a");
  std::filesystem::remove(dir / "probe-b");
  return can;
}

TEST(SwapIntoPlace, MovesTheOldFolderAsideWhereTheSystemCannotExchange) {
  TempDir dir;
  const auto target = dir / "Emberwake";
  make_version(target, "old");
  write_file(dir / "Emberwake.old" / "stale.txt", "left by an interrupted run");
  make_version(dir / "new", "new");
  int exchanges_asked = 0;

  ASSERT_TRUE(swap_into_place(dir / "new", target, without_exchange(&exchanges_asked)).ok());
  EXPECT_EQ(exchanges_asked, 1);
  EXPECT_EQ(complete_version(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_EQ(complete_version(dir / "Emberwake.old"), "old");
  remove_previous_game(dir / "new", target);
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));

  const auto failure = swap_into_place(dir / "vanished-root", target, without_exchange(&exchanges_asked));
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(install_fault_text(failure.error()).starts_with("move: "))
      << install_fault_text(failure.error());
  EXPECT_EQ(complete_version(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

TEST(SwapIntoPlace, LeavesAWholeGameInTheFolderWhenKilledBetweenItsMoves) {
  TempDir probe;
  if (!system_can_exchange(probe)) GTEST_SKIP() << "this file system cannot exchange two paths";
  struct Case {
    const char* what;
    bool exchange;
    int kill_after_moves;
    std::optional<std::string> left;
  };
  const Case cases[] = {
      {"before the exchange", true, 0, "old"},
      {"after the exchange, before the old game is removed", true, 1, "new"},
      // The window the exchange closes: without it the game is only in "{}.old".
      {"between the two renames", false, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto target = dir / "Emberwake";
    make_version(target, "old");
    make_version(dir / "stage" / "Emberwake", "new");
    int exchanges_asked = 0;
    const SwapMoves real = c.exchange ? system_swap_moves() : without_exchange(&exchanges_asked);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      (void)swap_into_place(dir / "stage" / "Emberwake", target,
                            killed_after_moves(real, c.kill_after_moves));
      ::_exit(0);
    }
    const auto ended = wait_for_child(child);
    ASSERT_TRUE(ended) << "the swap still ran after 30 s";
    const int status = *ended;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the swap ended before the kill";
    EXPECT_EQ(complete_version(target), c.left);
  }
}

enum class KillAt { listing, record, first_move, exchanged, recorded, never };

// The moves the swap makes before `kill` ends it; -1 where no move does.
int moves_before(KillAt kill) {
  if (kill == KillAt::first_move) return 0;
  if (kill == KillAt::exchanged) return 1;
  return -1;
}

// The end of an install killed at each of its steps, the instant right after the exchange of the
// folders among them: after the next start, the record names the game in the folder and a file
// check finds every file as recorded.
TEST(SwapAndRecord, LeavesTheRecordNamingTheGameInTheFolderAfterAKillAtAnyStep) {
  TempDir probe;
  if (!system_can_exchange(probe)) GTEST_SKIP() << "this file system cannot exchange two paths";
  struct Case {
    const char* what;
    KillAt kill;
    std::string folder;                // the complete game in the install folder: "1" old, "2" new
    std::optional<std::string> stage;  // the complete game where the new one was unpacked
  };
  const Case cases[] = {
      {"as the new files are about to be listed", KillAt::listing, "1", "2"},
      {"as the record is about to be taken", KillAt::record, "1", "2"},
      {"before the exchange", KillAt::first_move, "1", "2"},
      {"right after the exchange", KillAt::exchanged, "2", "1"},
      {"after the record, before the old game is removed", KillAt::recorded, "2", "1"},
      {"not at all", KillAt::never, "2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::ScopedEnv env;
    env.set("EW_LAUNCHER_HOME", (dir / "home").string());
    const auto target = dir / "Games" / "Emberwake";
    const auto root = dir / "Games" / ".Emberwake.download" / "stage" / "Emberwake";
    make_version(target, "1");
    make_version(root, "2");
    {
      Runtime runtime;  // its threads end here, before the fork
      Config config;
      config.install_dir = target.string();
      config.installed_build = 1;
      config.files = *scan_files(runtime, target);
      test::save_record(config);
    }

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      const auto kill_at = [&c](KillAt point) {
        if (c.kill == point) ::raise(SIGKILL);
      };
      Runtime runtime;
      AppState app(load_config());
      nlohmann::json answer;
      const RecordFn install = record_install(app, 2, "latest", answer);
      const ProgressFn progress = [&](ProgressPhase phase, std::uint64_t, std::uint64_t) {
        if (phase == ProgressPhase::check) kill_at(KillAt::listing);
      };
      const RecordFn record = [&](std::vector<FileEntry> files, const SwapFn& swap) {
        kill_at(KillAt::record);
        auto recorded = install(std::move(files), swap);
        kill_at(KillAt::recorded);
        return recorded;
      };
      const bool done = swap_and_record(runtime, root, target, progress, record,
                                        killed_after_moves(system_swap_moves(), moves_before(c.kill)))
                            .ok();
      ::_exit(done ? 0 : 1);
    }
    const auto ended = wait_for_child(child);
    ASSERT_TRUE(ended) << "the install still ran after 30 s";
    const int status = *ended;
    if (c.kill == KillAt::never) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended before the kill";
    }

    test::FakeShell shell;
    const auto started = setup_state(shell);
    const Config saved = *started->app.lock();
    EXPECT_EQ(complete_version(target), c.folder);
    EXPECT_EQ(std::to_string(saved.installed_build), c.folder);
    EXPECT_EQ(complete_version(root), c.stage);
    EXPECT_TRUE(verify_installed_files(started->runtime, target, saved.files.entries()).empty());
    EXPECT_FALSE(std::filesystem::exists(pending_record_path(dir / "home")));
  }
}

TEST(PreviousFolder, LiesBesideTheInstallFolderEvenWithATrailingSeparator) {
  EXPECT_EQ(previous_folder_for("/games/Emberwake"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake/"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake//."), "/games/Emberwake.old");
}

}  // namespace
}  // namespace ew
