#pragma once

#include "core/app_state.h"
#include "core/runtime.h"
#include "core/service_config.h"
#include "core/shell_port.h"

namespace ew {

// What every command may reach: the record, the shell, the runtime and the compiled-in services.
// Lives as long as the launcher; tests build their own.
struct CommandContext {
  AppState& app;
  ShellPort& shell;
  Runtime& runtime;
  const ServiceConfig& service;
};

}  // namespace ew
