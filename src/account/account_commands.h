/*
 * Declares the four account commands that command_list registers as async; each takes the call's
 * JSON arguments and settles with one Answer.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// Asynchronous page commands of the account.
Answer sign_in(CommandContext& context, const nlohmann::json& args);
Answer set_email(CommandContext& context, const nlohmann::json& args);
Answer logout(CommandContext& context, const nlohmann::json& args);
Answer refresh(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
