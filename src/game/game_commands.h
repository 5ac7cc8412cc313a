#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// What the selected channel offers and how the installed copy compares with it.
Answer latest(CommandContext& context, const nlohmann::json& args);

// Installs the selected channel's current build into the install folder.
Answer install_game(CommandContext& context, const nlohmann::json& args);

// Hashes the installed files again against the stored list.
Answer check_files(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
