#include "game/swap.h"

#include <gtest/gtest.h>

#include "game/game_fixtures.h"
#include "support/temp_home.h"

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

  ASSERT_EQ(swap_into_place(dir / "stage", target), std::nullopt);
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

  ASSERT_EQ(swap_into_place(dir / "new", target), std::nullopt);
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
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("move: ")) << *failure;
  EXPECT_EQ(read_file(target / "save.dat"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "Emberwake.old"));
}

TEST(SwapIntoPlace, FailsWithWriteWhenTheParentCannotBeMade) {
  TempDir dir;
  write_file(dir / "file", "not a folder");
  make_game_folder(dir / "stage");
  const auto failure = swap_into_place(dir / "stage", dir / "file" / "Emberwake");
  ASSERT_TRUE(failure.has_value());
  EXPECT_TRUE(failure->starts_with("write: ")) << *failure;
  EXPECT_TRUE(std::filesystem::exists(dir / "stage" / "Emberwake.exe"));
}

TEST(PreviousFolder, LiesBesideTheInstallFolderEvenWithATrailingSeparator) {
  EXPECT_EQ(previous_folder_for("/games/Emberwake"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake/"), "/games/Emberwake.old");
  EXPECT_EQ(previous_folder_for("/games/Emberwake//."), "/games/Emberwake.old");
}

}  // namespace
}  // namespace ew
