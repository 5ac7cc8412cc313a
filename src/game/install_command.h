#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"
#include "core/shell_port.h"
#include "game/progress.h"

namespace ew {

// Installs the selected channel's current build into the install folder.
Answer install_game(CommandContext& context, const nlohmann::json& args);

// Sends one "progress" event {phase, got, total} to the page; a failure to send is ignored.
void emit_progress(ShellPort& shell, ProgressPhase phase, std::uint64_t got, std::uint64_t total);

}  // namespace ew
