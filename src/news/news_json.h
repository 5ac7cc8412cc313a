#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ew {

// Exactly one JSON document (white space around it allowed), or the reader's description of the
// fault. A leading byte order mark is a fault, as is anything after the document.
Result<nlohmann::json, std::string> parse_news_json(std::string_view bytes);

}  // namespace ew
