#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "core/config.h"
#include "core/runtime.h"
#include "game/install_fault.h"
#include "game/progress.h"
#include "platform/result.h"

namespace ew {

// The folder of the unpacked archive that holds the game: `stage` itself, else the first item
// of its listing that looks like the game.
std::optional<std::filesystem::path> find_game_root(const std::filesystem::path& stage);

// The two moves a swap is made of; tests replace them to stop a swap between its steps.
struct SwapMoves {
  using Move = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
  Move exchange;  // both paths trade places at once, or std::errc::not_supported
  Move rename;
};

// The system's own moves: an atomic exchange where it has one, and rename.
SwapMoves system_swap_moves();

// Makes way for a swap into `dir`: creates its parent and removes a "{}.old" that a run ended
// inside its swap left. Fails with `write` when the parent cannot be made.
Result<void, InstallFault> prepare_swap(const std::filesystem::path& dir);

// Moves `root` to `dir`, whose way prepare_swap made. An existing `dir` is exchanged with `root`
// in one step, so a crash leaves either the old or the new game there; where the system cannot
// exchange, it is first moved aside to "{}.old", and moved back when the new folder could not
// move in. The previous game is left for remove_previous_game. Fails with `move`.
Result<void, InstallFault> move_into_place(const std::filesystem::path& root,
                                           const std::filesystem::path& dir,
                                           const SwapMoves& moves = system_swap_moves());

// Removes what a swap of `root` into `dir` left of the previous game: after an exchange it lies
// where `root` was, after renames in "{}.old".
void remove_previous_game(const std::filesystem::path& root, const std::filesystem::path& dir);

// Puts the listed game in place.
using SwapFn = std::function<Result<void, InstallFault>()>;

// Takes the installed game's file list into the record around `swap`, which it calls once: the
// record describes the new game from the instant the game is in place. A failure of `swap` is its
// answer.
using RecordFn = std::function<Result<void, InstallFault>(std::vector<FileEntry> files, const SwapFn& swap)>;

// Reports ("check", 0, 1), lists the files of the game at `root` and hands the list to `record`
// with the swap of the game into `dir`; the previous game is removed afterwards. The list is made
// before the swap, so that the record can be written before the game moves in. Failures are the
// file list's and the swap's.
Result<void, InstallFault> swap_and_record(Runtime& runtime, const std::filesystem::path& root,
                                           const std::filesystem::path& dir, const ProgressFn& progress,
                                           const RecordFn& record,
                                           const SwapMoves& moves = system_swap_moves());

}  // namespace ew
