#pragma once

#include <optional>
#include <string_view>

#include "core/config.h"

namespace ew {

// Parses launcher.json with the record's strict rules; nothing when any rule is broken.
std::optional<Config> parse_config(std::string_view bytes);

}  // namespace ew
