#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/game_folder.h"
#include "game/install_fault.h"
#include "platform/result.h"

namespace ew {

// The folder of the unpacked archive that holds the game: `stage` itself, else the first item
// of its listing that looks like the game. A folder or file that cannot be looked at fails it.
Result<std::optional<std::filesystem::path>, UnreadablePath> find_game_root(
    const std::filesystem::path& stage);

// The two moves a swap is made of; tests replace them to stop a swap between its steps.
struct SwapMoves {
  using Move = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
  Move exchange;  // both paths trade places at once, or std::errc::not_supported
  Move rename;
};

// The system's own moves: an atomic exchange where it has one, and rename.
SwapMoves system_swap_moves();

// Makes way for a swap into `dir`: creates its parent and removes a "{}.old" that a run ended
// inside its swap left, or puts it back as `dir` where that is missing (restore_previous_game).
// Fails with `write` when the parent cannot be made.
Result<void, InstallFault> prepare_swap(const std::filesystem::path& dir);

// Moves `root` to `dir`, whose way prepare_swap made. An existing `dir` is exchanged with `root`
// in one step, so a crash leaves either the old or the new game there; where the system cannot
// exchange, it is first moved aside to "{}.old", and moved back when the new folder could not
// move in. The previous game is left for remove_previous_game. Fails with `move`.
Result<void, InstallFault> move_into_place(const std::filesystem::path& root,
                                           const std::filesystem::path& dir,
                                           const SwapMoves& moves = system_swap_moves());

// Flushes the entries of the folder holding `dir`, so that a move into it outlasts a power cut.
// A failure changes nothing: each of the states a power cut could then leave has a record that
// names it.
void flush_parent_of(const std::filesystem::path& dir);

// Puts "{}.old" back as `dir` where `dir` is missing: a swap by renames ended between its moves,
// by a kill or by a failed move whose roll-back failed too, and "{}.old" holds the only whole
// copy of the game. The caller holds the folder's install lock.
void restore_previous_game(const std::filesystem::path& dir);

// The same at start-up, for a run that a kill ended: takes the folder's install lock first, and
// leaves the folder alone while another launcher's install holds it.
void restore_previous_game_at_start(const std::filesystem::path& dir);

// Removes what a swap of `root` into `dir` left of the previous game: after an exchange it lies
// where `root` was, after renames in "{}.old".
void remove_previous_game(const std::filesystem::path& root, const std::filesystem::path& dir);

}  // namespace ew
