#pragma once

#include <memory>

#include "core/app_state.h"
#include "core/command_context.h"
#include "core/runtime.h"
#include "core/shell_port.h"

namespace ew {

// Everything the commands reach, registered once at start-up and kept until the process ends.
struct LauncherState {
  explicit LauncherState(ShellPort& shell);

  AppState app;
  Runtime runtime;
  CommandContext context;
};

// The start-up hook: has large blocks given back to the system as soon as they are freed, removes
// the record temporaries of launchers that ended without cleaning up, finishes the save of an
// install that a kill interrupted, reads launcher.json (the defaults when it is missing or
// malformed) and registers the record; never fails.
std::unique_ptr<LauncherState> setup_state(ShellPort& shell);

}  // namespace ew
