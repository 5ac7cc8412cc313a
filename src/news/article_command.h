#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// One article, fresh from the download host, else its cached copy. Argument "url".
Answer article(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
