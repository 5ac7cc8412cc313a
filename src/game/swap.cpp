#include "game/swap.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/game_folder.h"
#include "game/write_error.h"
#include "platform/file_handle.h"
#include "platform/folders.h"

namespace ew {

using platform::create_folders;
using platform::last_system_error;
using platform::remove_tree;
using platform::without_trailing_separators;

namespace {

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_system_error();
}

std::string move_error(const std::error_code& error) { return "move: " + error.message(); }

}  // namespace

std::optional<std::filesystem::path> find_game_root(const std::filesystem::path& stage) {
  if (looks_like_game(stage)) return stage;
  std::error_code error;
  std::filesystem::directory_iterator it(stage, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (looks_like_game(it->path())) return it->path();
  }
  return std::nullopt;
}

std::filesystem::path previous_folder_for(const std::filesystem::path& dir) {
  // Trimmed first: a trailing separator would put "{}.old" inside the folder it is to hold.
  return without_trailing_separators(dir).native() + ".old";
}

std::optional<std::string> swap_into_place(const std::filesystem::path& root,
                                           const std::filesystem::path& dir) {
  const auto parent = without_trailing_separators(dir).parent_path();
  if (!parent.empty()) {
    if (const auto error = create_folders(parent)) return write_error(error);
  }
  const auto old = previous_folder_for(dir);
  remove_tree(old);

  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    if (const auto error = rename_path(root, dir)) return move_error(error);
    return std::nullopt;
  }
  if (const auto error = rename_path(dir, old)) return move_error(error);
  if (const auto error = rename_path(root, dir)) {
    rename_path(old, dir);
    return move_error(error);
  }
  remove_tree(old);
  return std::nullopt;
}

}  // namespace ew
