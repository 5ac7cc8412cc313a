#include "core/pending_record.h"

#include "core/config_file.h"
#include "core/game_folder.h"
#include "core/home.h"
#include "platform/folders.h"

namespace ew {

std::filesystem::path pending_record_path(const std::filesystem::path& home) {
  return home / "launcher.json.pending";
}

bool save_state_around(const AppState::Guard& record, const std::function<bool()>& change) {
  const auto home = launcher_home();
  bool pending = false;
  if (home) {
    // The name is ours: whatever lies there (a folder, which a rename cannot replace, included)
    // gives way.
    platform::remove_tree(pending_record_path(*home));
    pending = !write_record(*record, *home, pending_record_path(*home));
  }
  if (!change()) {
    if (pending) platform::remove_tree(pending_record_path(*home));
    return false;
  }
  // Without a pending record, or when a start of another launcher took it meanwhile, the record
  // is saved the plain way.
  if (!pending || platform::rename_path(pending_record_path(*home), settings_path(*home))) save_state(record);
  return true;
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
