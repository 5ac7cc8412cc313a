#pragma once

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

// Hashes the installed files again against the stored list.
Answer check_files(CommandContext& context, const nlohmann::json& args);

}  // namespace ew
