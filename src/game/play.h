#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// Runs the account check, then starts the installed game; closes the launcher shortly after
// when the player asked for it.
Answer play(CommandContext& context, const nlohmann::json& args);

// Asks the shell to end the launcher 600 ms from now.
void close_after_launch_task(CommandContext& context);

}  // namespace ew
