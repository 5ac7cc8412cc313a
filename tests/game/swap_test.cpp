/*
 * Tests how a staged game is found and swapped into the install folder. find_game_root picks the
 * stage, or one folder directly inside it that holds the game. swap_into_place moves that folder
 * in: it creates missing parents, and exchanges it with the old folder or moves the old one aside
 * to a ".old" sibling. remove_previous_game clears whatever the swap left. The moves can be
 * replaced through SwapMoves, so the swap can run without an exchange, or in a forked child killed
 * after a chosen number of moves, and the install folder is then checked for a whole version.
 */
#include "game/swap.h"
#include "game/staging_names.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "core/game_folder.h"
#include "game/game_fixtures.h"
#include "game/whole_swap.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::complete_version;
using test::killed_after_moves;
using test::make_game_folder;
using test::make_version;
using test::read_file;
using test::swap_into_place;
using test::system_can_exchange;
using test::TempDir;
using test::wait_for_child;
using test::without_exchange;
using test::write_file;

// value() unwraps the outer result, and its inner optional is empty when no game is found. A
// program at the top without its data folder does not count, a game two levels down is not found,
// and an empty or missing stage both give nullopt rather than a failure.
TEST(FindGameRoot, TakesTheStageOrTheOneFolderInsideThatHoldsTheGame) {
  TempDir dir;
  const auto at_top = dir / "top";
  make_game_folder(at_top);
  EXPECT_EQ(find_game_root(at_top).value(), at_top);

  const auto nested = dir / "nested";
  write_file(nested / "readme.txt", "x");
  make_game_folder(nested / "Emberwake");
  EXPECT_EQ(find_game_root(nested).value(), nested / "Emberwake");

  const auto neither = dir / "neither";
  write_file(neither / "Emberwake.exe", "program but no data folder");
  std::filesystem::create_directories(neither / "deeper" / "still");
  make_game_folder(neither / "deeper" / "still" / "game");  // two levels down is not looked at
  EXPECT_EQ(find_game_root(neither).value(), std::nullopt);

  std::filesystem::create_directories(dir / "empty");
  EXPECT_EQ(find_game_root(dir / "empty").value(), std::nullopt);
  EXPECT_EQ(find_game_root(dir / "missing").value(), std::nullopt);
}

// Neither the target nor its parents Games/deep exist. The stage is moved rather than copied, so
// it is gone afterwards, and with nothing to replace no previous folder is made.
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

// A stale Emberwake.old from an interrupted run must neither block the swap nor survive it. The
// old game ends in one of two places depending on whether the system exchanged the paths, so
// either is accepted.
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

  // remove_previous_game gets both the stage path and the target, so it can clear whichever place
  // the old game was left in.
  remove_previous_game(dir / "new", target);
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
  EXPECT_EQ(read_file(target / "new-only.txt"), "new");
}

// The stage path does not exist, so moving it in fails. The old folder must be back in place with
// its save intact, with no .old folder left behind.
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

// The target's parent would have to be made inside a regular file. That fails with a write: fault
// before anything moves, so the stage stays where it was.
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

// without_exchange counts the exchange requests in exchanges_asked and refuses them. The swap then
// falls back to renames after exactly one request, and the old version stays whole in
// Emberwake.old until removed.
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

  // A failed move on the rename path also restores the old folder: the installed version stays
  // "new" and no .old folder is left.
  const auto failure = swap_into_place(dir / "vanished-root", target, without_exchange(&exchanges_asked));
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(install_fault_text(failure.error()).starts_with("move: "))
      << install_fault_text(failure.error());
  EXPECT_EQ(complete_version(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

// Each case forks a child that runs the swap with its moves wrapped by killed_after_moves, so the
// SIGKILL ends only the child. The parent then checks which whole version, if any, the target
// holds.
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
    // real is chosen before the fork so the child inherits it. With the exchange, one move swaps
    // both folders, so a kill after it leaves "new".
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
    // An ordinary exit through _exit(0) would mean the swap needed fewer moves than the kill
    // waited for, so the case would test nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the swap ended before the kill";
    // complete_version gives a version only for a whole game. nullopt in the rename case shows the
    // target stood empty between the two renames.
    EXPECT_EQ(complete_version(target), c.left);
  }
}

// Trailing separators and "." parts are dropped before ".old" is added to the last name, so the
// previous folder is a sibling of the install folder and never a child of it.
TEST(PreviousFolder, LiesBesideTheInstallFolderEvenWithATrailingSeparator) {
  EXPECT_EQ(previous_folder_for("/games/Emberwake"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake/"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake//."), "/games/Emberwake.old");
}

}  // namespace
}  // namespace ew
