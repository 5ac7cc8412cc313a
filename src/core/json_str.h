#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ew {

// The text of `key` when `value` is an object holding it as a string; else the empty text.
std::string json_str(const nlohmann::json& value, std::string_view key);

}  // namespace ew
