#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

Answer boot(CommandContext& context, const nlohmann::json& args);
Answer log_text(CommandContext& context, const nlohmann::json& args);
Answer set_close(CommandContext& context, const nlohmann::json& args);
Answer set_folder(CommandContext& context, const nlohmann::json& args);
Answer email_later(CommandContext& context, const nlohmann::json& args);
Answer set_channel(CommandContext& context, const nlohmann::json& args);
Answer pick_folder(CommandContext& context, const nlohmann::json& args);

// The last 80 lines of a log text, joined with line feeds; CR before LF dropped.
std::string log_tail(std::string_view text);

}  // namespace ew
