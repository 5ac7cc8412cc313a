#include "core/pending_record.h"

#include "core/config_file.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "platform/folders.h"

namespace ew {

std::filesystem::path pending_record_path(const std::filesystem::path& home) {
  return home / "launcher.json.pending";
}

std::error_code write_pending_record(const Config& config, const std::filesystem::path& home) {
  const auto pending = pending_record_path(home);
  // The name is ours: whatever lies there (a folder, which a rename cannot replace, included)
  // gives way.
  platform::remove_tree(pending);
  auto error = write_record(config, home, pending);
  // "." so that a home given as a link is flushed too: the flush never follows a last link.
  if (!error) error = platform::sync_folder(home / ".");
  if (error) platform::remove_tree(pending);
  return error;
}

void drop_pending_record(const std::filesystem::path& home) {
  platform::remove_tree(pending_record_path(home));
}

void put_pending_record_in_place(const AppState::Guard& record, const std::filesystem::path& home) {
  const auto pending = pending_record_path(home);
  if (const auto error = keep_unreadable_record_aside(home)) {
    log_line("config not saved: " + error.message());
    return;
  }
  if (!platform::rename_path(pending, settings_path(home))) {
    static_cast<void>(platform::sync_folder(home / "."));  // either name holds the same record
    return;
  }
  // A start of another launcher may have taken it meanwhile.
  if (const auto error = write_record(*record, home, settings_path(home))) {
    log_line("config not saved: " + error.message());
    return;
  }
  drop_pending_record(home);
}

namespace {

// The pending record describes what is on disk: its game folder holds its build.
bool came_true(const std::filesystem::path& pending) {
  const auto info = platform::entry_info(pending, platform::Links::keep);
  if (!info || info->kind != platform::EntryKind::file) return false;
  const auto config = read_record(pending);
  return config && !config->install_dir.empty() && config->installed_build != 0 &&
         read_build(config->install_dir) == config->installed_build;
}

}  // namespace

void take_pending_record() {
  const auto home = launcher_home();
  if (!home) return;
  const auto pending = pending_record_path(*home);
  if (!platform::entry_info(pending, platform::Links::keep)) return;
  if (came_true(pending) && !platform::rename_path(pending, settings_path(*home))) return;
  platform::remove_tree(pending);
}

}  // namespace ew
