#include "app/launcher_state.h"

#include "core/config_file.h"
#include "core/service_config.h"

namespace ew {

LauncherState::LauncherState(ShellPort& shell)
    : app(load_config()), context{app, shell, runtime, compiled_service_config()} {}

std::unique_ptr<LauncherState> setup_state(ShellPort& shell) {
  return std::make_unique<LauncherState>(shell);
}

}  // namespace ew
