#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/app_state.h"
#include "core/command_context.h"
#include "core/shell_port.h"
#include "game/progress.h"
#include "game/swap.h"

namespace ew {

// Installs the selected channel's current build into the install folder.
Answer install_game(CommandContext& context, const nlohmann::json& args);

// The record's part of an install of `build` from `channel`: the build, channel and file list
// become the record's around the swap, which is saved so that a kill at any instant leaves the
// record naming the game in the folder, or the next start able to make it so. `answer` gets the
// InstallState of the record as saved.
RecordFn record_install(AppState& app, std::int64_t build, std::string channel, nlohmann::json& answer);

// Sends one "progress" event {phase, got, total} to the page; a failure to send is ignored.
void emit_progress(ShellPort& shell, ProgressPhase phase, std::uint64_t got, std::uint64_t total);

}  // namespace ew
