#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/result.h"

namespace ew {

// The folder of the unpacked archive that holds the game: `stage` itself, else the first item
// of its listing that looks like the game.
std::optional<std::filesystem::path> find_game_root(const std::filesystem::path& stage);

// "{}.old": the install folder's path with ".old" appended, beside it in the same parent.
std::filesystem::path previous_folder_for(const std::filesystem::path& dir);

// The two moves a swap is made of; tests replace them to stop a swap between its steps.
struct SwapMoves {
  using Move = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
  Move exchange;  // both paths trade places at once, or std::errc::not_supported
  Move rename;
};

// The system's own moves: an atomic exchange where it has one, and rename.
SwapMoves system_swap_moves();

// Moves `root` to `dir`. An existing `dir` is exchanged with `root` in one step, so a crash
// leaves either the old or the new game there; where the system cannot exchange, it is first
// moved aside to "{}.old", which is removed once the new folder is in place and moved back when
// it could not be. Failures: "write: {}" when the parent cannot be made, "move: {}" when a move
// fails.
Result<void, std::string> swap_into_place(const std::filesystem::path& root, const std::filesystem::path& dir,
                                          const SwapMoves& moves = system_swap_moves());

}  // namespace ew
