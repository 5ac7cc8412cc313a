#include "game/swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "core/game_folder.h"
#include "game/game_fixtures.h"
#include "platform/path_exchange.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew {
namespace {

using test::make_game_folder;
using test::read_file;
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

TEST(SwapIntoPlace, ReplacesAnExistingFolderAndRemovesTheOldOne) {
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
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

TEST(SwapIntoPlace, PutsTheOldFolderBackWhenTheNewOneCannotMoveIn) {
  TempDir dir;
  const auto target = dir / "Emberwake";
  make_game_folder(target);
  write_file(target / "save.dat", "keep me");

  const auto failure = swap_into_place(dir / "vanished-root", target);
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(failure.error().starts_with("move: ")) << failure.error();
  EXPECT_EQ(read_file(target / "save.dat"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

TEST(SwapIntoPlace, FailsWithWriteWhenTheParentCannotBeMade) {
  TempDir dir;
  write_file(dir / "file", "not a folder");
  make_game_folder(dir / "stage");
  const auto failure = swap_into_place(dir / "stage", dir / "file" / "Emberwake");
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(failure.error().starts_with("write: ")) << failure.error();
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
  const auto version = read_file(folder / "build.txt");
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
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));

  const auto failure = swap_into_place(dir / "vanished-root", target, without_exchange(&exchanges_asked));
  ASSERT_FALSE(failure.ok());
  EXPECT_TRUE(failure.error().starts_with("move: ")) << failure.error();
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
      int moves_made = 0;
      const auto killed_after = [&moves_made, &c](const SwapMoves::Move& move) {
        return [&moves_made, &c, move](const std::filesystem::path& from, const std::filesystem::path& to) {
          if (moves_made == c.kill_after_moves) ::raise(SIGKILL);
          const auto error = move(from, to);
          if (!error && ++moves_made == c.kill_after_moves) ::raise(SIGKILL);
          return error;
        };
      };
      const SwapMoves stopping{killed_after(real.exchange), killed_after(real.rename)};
      (void)swap_into_place(dir / "stage" / "Emberwake", target, stopping);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the swap ended before the kill";
    EXPECT_EQ(complete_version(target), c.left);
  }
}

TEST(PreviousFolder, LiesBesideTheInstallFolderEvenWithATrailingSeparator) {
  EXPECT_EQ(previous_folder_for("/games/Emberwake"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake/"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake//."), "/games/Emberwake.old");
}

}  // namespace
}  // namespace ew
