#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "platform/result.h"

namespace ew {

inline constexpr const char* kGameExeName = "Emberwake.exe";
inline constexpr const char* kGameDataName = "Emberwake_Data";

// The path of the game program in `folder` when it is a file (a link to one counts).
std::optional<std::filesystem::path> game_exe(const std::filesystem::path& folder);

// The folder holds the game program and the game's data folder.
bool looks_like_game(const std::filesystem::path& folder);

// A path that could not be read, and the system's reason.
struct UnreadablePath {
  std::filesystem::path path;
  std::error_code error;
};

// looks_like_game, failing where the program or the data folder could not be looked at for any
// reason but being absent, so that a disk's failure is not taken for a folder without the game.
Result<bool, UnreadablePath> game_folder_test(const std::filesystem::path& folder);

// The build number in the folder's build.txt; 0 when missing, unreadable or malformed.
std::int64_t read_build(const std::filesystem::path& folder);

// The decimal build text rule of build.txt, without the file.
std::int64_t parse_build_text(std::string_view text);

// The profile folder (else the private temporary folder) joined with "Games" and "Emberwake";
// nothing when neither can be had, since a folder that another user can write is never proposed.
std::optional<std::filesystem::path> default_install_dir();

// "Emberwake": the program name without its ".x86_64" and ".exe" endings.
std::string game_folder_name();

// The InstallState reply {dir, chosen, build, present, size}; "dir" is empty when nothing was
// chosen and there is no default folder.
nlohmann::json install_state(const Config& config);

}  // namespace ew
