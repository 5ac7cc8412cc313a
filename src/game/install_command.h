#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// Installs the selected channel's current build into the install folder.
Answer install_game(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
