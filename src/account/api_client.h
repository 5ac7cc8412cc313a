#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/service_config.h"
#include "net/net_error.h"
#include "platform/result.h"

namespace ew {

// The short lower-case word with which an account command fails towards the page.
using ErrorWord = std::string;

// POSTs `body` as compact JSON to `path` (beginning with "/") on the account API host within 20 s.
// The answer object when its "ok" is true, whatever the status; otherwise Http with the status and
// its "error" text (status 404 and 5xx: "unavailable", body unread), or Other for an answer that
// is over 8,192 bytes ("answer too big") or not JSON (the reader's message).
Result<nlohmann::json, NetError> post_json(const ServiceConfig& service, std::string_view path,
                                           const nlohmann::json& body);

// "offline", "rate", "unavailable", the account API's own word, or "error" after logging the
// failure's net_error_text.
ErrorWord net_error_word(const NetError& error);

}  // namespace ew
