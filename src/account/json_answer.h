#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ew {

// Parses a server's answer as one JSON value; on failure the reader's message in the form
// "{what} at line {line} column {column}". The message never quotes the answer itself.
Result<nlohmann::json, std::string> parse_json_answer(std::string_view bytes);

}  // namespace ew
