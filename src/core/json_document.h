#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ew {

// Parses exactly one JSON value (UTF-8, white space around it, no byte-order mark). Numbers keep
// how they were written: unsigned or signed integers, everything else floating point. The error is
// the reader's message as "{what} at line {line} column {column}"; it never quotes the document,
// which may carry secrets or words a caller looks for.
Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes);

}  // namespace ew
