#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ew {

// The folder of the unpacked archive that holds the game: `stage` itself, else the first item
// of its listing that looks like the game.
std::optional<std::filesystem::path> find_game_root(const std::filesystem::path& stage);

// "{}.old": the install folder's path with ".old" appended, beside it in the same parent.
std::filesystem::path previous_folder_for(const std::filesystem::path& dir);

// Moves `root` to `dir`. An existing `dir` is first moved aside to "{}.old", which is removed
// once the new folder is in place and moved back when it could not be. Failures: "write: {}"
// when the parent cannot be made, "move: {}" when a rename fails.
std::optional<std::string> swap_into_place(const std::filesystem::path& root,
                                           const std::filesystem::path& dir);

}  // namespace ew
