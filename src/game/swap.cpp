#include "game/swap.h"

#include "core/game_folder.h"
#include "game/staging_names.h"
#include "game/write_error.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/path_exchange.h"

namespace ew {

using platform::create_folders;
using platform::remove_tree;
using platform::without_trailing_separators;

namespace {

// Names the install folder, whichever of the moves into or out of it failed.
InstallFault move_error(const std::error_code& error, const std::filesystem::path& dir) {
  return {.kind = InstallFault::Kind::move, .error = error, .detail = dir.string()};
}

// Without an exchange: the old folder waits in "{}.old" while the new one moves in.
Result<void, InstallFault> swap_by_renames(const std::filesystem::path& root,
                                           const std::filesystem::path& dir, const std::filesystem::path& old,
                                           const SwapMoves& moves) {
  if (const auto error = moves.rename(dir, old)) return fail(move_error(error, dir));
  if (const auto error = moves.rename(root, dir)) {
    // Puts the old folder back as far as it can; the move that failed is the one to report.
    static_cast<void>(moves.rename(old, dir));
    return fail(move_error(error, dir));
  }
  return {};
}

}  // namespace

Result<std::optional<std::filesystem::path>, UnreadablePath> find_game_root(
    const std::filesystem::path& stage) {
  const auto at_top = game_folder_test(stage);
  if (!at_top) return fail(at_top.error());
  if (*at_top) return std::optional(stage);
  const auto entries = platform::list_folder(stage);
  if (!entries && entries.error() == std::errc::no_such_file_or_directory)
    return std::optional<std::filesystem::path>();
  if (!entries) return fail(UnreadablePath{stage, entries.error()});
  for (const auto& entry : *entries) {
    const auto game = game_folder_test(stage / entry.name);
    if (!game) return fail(game.error());
    if (*game) return std::optional(stage / entry.name);
  }
  return std::optional<std::filesystem::path>();
}

SwapMoves system_swap_moves() { return {platform::exchange_paths, platform::rename_path}; }

Result<void, InstallFault> prepare_swap(const std::filesystem::path& dir) {
  const auto parent = without_trailing_separators(dir).parent_path();
  if (!parent.empty()) {
    if (const auto error = create_folders(parent)) return fail(write_error(error, parent));
  }
  restore_previous_game(dir);
  // Left behind by a run that ended inside the swap; without a game folder it is the only whole
  // copy, and stays.
  if (platform::entry_info(dir, platform::Links::keep)) remove_tree(previous_folder_for(dir));
  return {};
}

void flush_parent_of(const std::filesystem::path& dir) {
  // "." so that a parent given as a link is flushed too: the flush never follows a last link.
  static_cast<void>(platform::sync_folder(without_trailing_separators(dir).parent_path() / "."));
}

void restore_previous_game(const std::filesystem::path& dir) {
  if (!platform::nothing_at(dir)) return;
  const auto old = previous_folder_for(dir);
  const auto info = platform::entry_info(old, platform::Links::keep);
  if (!info || info->kind != platform::EntryKind::folder) return;
  if (!platform::rename_path(old, dir)) flush_parent_of(dir);
}

void restore_previous_game_at_start(const std::filesystem::path& dir) {
  if (!platform::nothing_at(dir)) return;
  // Another launcher's install between its renames finishes its own move.
  const auto lock = platform::lock_file(install_lock_for(dir));
  if (lock) restore_previous_game(dir);
}

Result<void, InstallFault> move_into_place(const std::filesystem::path& root,
                                           const std::filesystem::path& dir, const SwapMoves& moves) {
  if (!platform::entry_info(dir, platform::Links::follow)) {
    if (const auto error = moves.rename(root, dir)) return fail(move_error(error, dir));
    return {};
  }
  const auto exchanged = moves.exchange(root, dir);
  if (exchanged == std::errc::not_supported)
    return swap_by_renames(root, dir, previous_folder_for(dir), moves);
  if (exchanged) return fail(move_error(exchanged, dir));
  return {};
}

void remove_previous_game(const std::filesystem::path& root, const std::filesystem::path& dir) {
  remove_tree(root);
  remove_tree(previous_folder_for(dir));
}

}  // namespace ew
