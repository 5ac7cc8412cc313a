#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/service_config.h"
#include "platform/result.h"

namespace ew {

// Fetches an article from the download host, checks its markup, embeds its pictures and stores the
// result in the news cache. The Article {"title", "date", "blocks"} or the failure's text; nothing
// is stored on failure.
Result<nlohmann::json, std::string> fetch_article(const ServiceConfig& service, std::string_view url);

}  // namespace ew
