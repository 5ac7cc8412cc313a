#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/service_config.h"
#include "news/news_index.h"

namespace ew {

// The picture the cached list already holds for this entry: the "hero" string of the first cached
// object with the same "id" and "heroUrl". A cached null (a failed picture) does not count.
std::optional<std::string> merge_cached_heroes(const nlohmann::json& cached_list, const NewsEntry& entry);

// The entry's picture: none without an address, else the cached one, else a fresh download.
std::optional<std::string> fetch_hero(const ServiceConfig& service, std::string_view hero_url,
                                      std::optional<std::string> cached);

}  // namespace ew
