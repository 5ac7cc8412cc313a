#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ew {

// A copy of the game found on the computer, offered to the player.
struct FoundInstall {
  std::string path;
  std::int64_t build = 0;
  std::string place;  // "previous", "downloads", "desktop" or "games"
  bool operator==(const FoundInstall&) const = default;
};

// {"path", "build", "place"}, in that order.
nlohmann::ordered_json to_json(const FoundInstall& install);

// Searches the stored install folder (when not empty) and the user's Downloads, Desktop and
// profile "Games" folders, in that order. Skips declined paths and lists each path once, with the
// earlier root's place. Blocking: run it on the pool for blocking work.
std::vector<FoundInstall> scan_for_installs(const std::string& install_dir,
                                            const std::vector<std::string>& declined);

// Appends every game folder at or below `folder`, at most `depth` levels down. Never enters a
// game folder, a link, a folder named ".*" or "*.app", and reads at most 400 entries per folder.
void find_game_dirs(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& list);

}  // namespace ew
