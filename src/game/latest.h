#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"
#include "game/manifest.h"

namespace ew {

// What the selected channel offers and how the installed copy compares with it.
Answer latest(CommandContext& context, const nlohmann::json& args);

// The error word with which `latest` answers a failed manifest fetch.
std::string latest_error_word(const ManifestError& error);

}  // namespace ew
