#pragma once

#include <optional>
#include <string_view>

#include "core/config.h"
#include "core/json_document.h"

namespace ew {

// Parses launcher.json with the record's strict rules; nothing when any rule is broken.
std::optional<Config> parse_config(std::string_view bytes);

// The same for the file read piece by piece, so that it is never held whole beside the record.
std::optional<Config> parse_config(ByteSource& source);

}  // namespace ew
