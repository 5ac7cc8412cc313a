#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// The news list of the deployment, fresh from the download host with pictures, else the cached one.
Answer news(CommandContext& context, const nlohmann::json& args);

// The cached news list as stored, or [].
Answer news_cached(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
