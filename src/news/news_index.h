#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service_config.h"

namespace ew {

// One valid element of the news index, as read; the picture is attached later.
struct NewsEntry {
  std::string id;
  std::int64_t build = 0;
  std::string title;
  std::string date;
  std::string summary;
  std::string url;
  std::string hero_url;
  bool operator==(const NewsEntry&) const = default;
};

// The first 4 valid elements among the first 12 of the index's "articles", in index order.
std::vector<NewsEntry> select_news_entries(const ServiceConfig& service, const nlohmann::json& index);

// The NewsItem record: the entry with its picture as a data: URL, or null without one.
nlohmann::json news_item_json(const NewsEntry& entry, const std::optional<std::string>& hero);

}  // namespace ew
