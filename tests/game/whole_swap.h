#pragma once

#include <filesystem>

#include "game/swap.h"

namespace ew::test {

// A whole swap as the installer makes it: the way made, then the move.
inline Result<void, InstallFault> swap_into_place(const std::filesystem::path& root,
                                                  const std::filesystem::path& dir,
                                                  const SwapMoves& moves = system_swap_moves()) {
  if (auto ready = prepare_swap(dir); !ready) return ready;
  return move_into_place(root, dir, moves);
}

}  // namespace ew::test
