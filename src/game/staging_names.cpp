/*
 * Derives the hidden staging folder, its lock file and the ".old" backup path from an install
 * folder's path. Each name is built on the path with trailing separators removed.
 */
#include "game/staging_names.h"

#include <string>

#include "core/game_folder.h"
#include "platform/folders.h"

namespace ew {

using platform::without_trailing_separators;

std::filesystem::path staging_folder_for(const std::filesystem::path& dir) {
  const auto folder = without_trailing_separators(dir);
  const auto last = folder.filename();
  // An empty or ".." last component gives no usable name, so the game's default folder name is
  // used instead. For example, "games/ew/" gives "games/.ew.download".
  const std::string name = last.empty() || last == ".." ? game_folder_name() : last.string();
  // A path with no relative part puts the staging folder in the current directory.
  const auto parent = folder.has_relative_path() ? folder.parent_path() : std::filesystem::path(".");
  return parent / ("." + name + ".download");
}

std::filesystem::path install_lock_for(const std::filesystem::path& dir) {
  return staging_folder_for(dir).native() + ".lock";
}

std::filesystem::path previous_folder_for(const std::filesystem::path& dir) {
  // Trimmed first: a trailing separator would put "{}.old" inside the folder it is to hold.
  return without_trailing_separators(dir).native() + ".old";
}

}  // namespace ew
