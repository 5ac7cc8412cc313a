#include "app/launcher_state.h"

#include "core/config_file.h"
#include "core/game_folder.h"
#include "core/pending_record.h"
#include "core/record_temporaries.h"
#include "core/service_config.h"
#include "game/swap.h"
#include "platform/memory.h"

namespace ew {

namespace {

// An install killed between putting its game in place and saving its record is finished first,
// so that the record read names the game in the folder; one killed between moving the old game
// aside and the new one in gets the old game back, which that record names.
Config record_at_start() {
  take_pending_record();
  Config config = load_config();
  if (!config.install_dir.empty()) {
    restore_previous_game_at_start(config.install_dir);
  } else if (const auto fallback = default_install_dir()) {
    restore_previous_game_at_start(*fallback);
  }
  return config;
}

}  // namespace

LauncherState::LauncherState(ShellPort& shell)
    : app(record_at_start()), context{app, shell, runtime, compiled_service_config()} {}

std::unique_ptr<LauncherState> setup_state(ShellPort& shell) {
  platform::return_large_blocks_when_freed();
  remove_stale_record_temporaries();
  return std::make_unique<LauncherState>(shell);
}

}  // namespace ew
