#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// Copies of the game already on the computer: search, take one over, or refuse the offer.
Answer found(CommandContext& context, const nlohmann::json& args);
Answer adopt(CommandContext& context, const nlohmann::json& args);
Answer decline(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
