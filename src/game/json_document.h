#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ew {

// Parses exactly one JSON value (UTF-8, nothing but white space after it, no byte-order mark).
// Numbers keep how they were written: unsigned or signed integers, everything else floating point.
// The error text names what went wrong and where, never the document's own text.
Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes);

}  // namespace ew
