#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/game_folder.h"
#include "game/game_fixtures.h"
#include "game/swap.h"
#include "platform/path_exchange.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace ew::test {

// A whole swap as the installer makes it: the way made, then the move.
inline Result<void, InstallFault> swap_into_place(const std::filesystem::path& root,
                                                  const std::filesystem::path& dir,
                                                  const SwapMoves& moves = system_swap_moves()) {
  if (auto ready = prepare_swap(dir); !ready) return ready;
  return move_into_place(root, dir, moves);
}

// A complete game folder whose files all tell `version`.
inline void make_version(const std::filesystem::path& folder, const std::string& version) {
  test::make_game_folder(folder);
  write_file(folder / "build.txt", version);
  write_file(folder / "Emberwake_Data" / (version + ".dat"), version);
}

// The version of the complete game in `folder`, or nothing when no whole game is there.
inline std::optional<std::string> complete_version(const std::filesystem::path& folder) {
  if (!looks_like_game(folder) || !std::filesystem::exists(folder / "build.txt")) return std::nullopt;
  auto version = read_file(folder / "build.txt");
  if (read_file(folder / "Emberwake_Data" / (version + ".dat")) != version) return std::nullopt;
  return version;
}

inline SwapMoves without_exchange(int* exchanges_asked) {
  auto moves = system_swap_moves();
  moves.exchange = [exchanges_asked](const std::filesystem::path&, const std::filesystem::path&) {
    ++*exchanges_asked;
    return std::make_error_code(std::errc::not_supported);
  };
  return moves;
}

// `real` moves that kill the process once `count` of them have been made (0: before the first,
// -1: never).
inline SwapMoves killed_after_moves(const SwapMoves& real, int count) {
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
inline std::optional<int> wait_for_child(pid_t child) {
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

inline bool system_can_exchange(const TempDir& dir) {
  write_file(dir / "probe-a", "a");
  write_file(dir / "probe-b", "b");
  const bool can = !platform::exchange_paths(dir / "probe-a", dir / "probe-b");
  std::filesystem::remove(dir / "probe-a");
  std::filesystem::remove(dir / "probe-b");
  return can;
}

}  // namespace ew::test
