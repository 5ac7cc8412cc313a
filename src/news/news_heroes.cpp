/*
 * Chooses each news entry's picture. A picture the cached list already holds is reused when both
 * the entry's id and its picture address still match. A changed address therefore forces a fresh
 * download.
 */
#include "news/news_heroes.h"

#include "news/picture.h"

namespace ew {
namespace {

// A missing key or a value that is not a string never matches.
bool is_string_equal(const nlohmann::json& element, const char* key, const std::string& expected) {
  const auto found = element.find(key);
  return found != element.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

}  // namespace

std::optional<std::string> merge_cached_heroes(const nlohmann::json& cached_list, const NewsEntry& entry) {
  if (!cached_list.is_array()) return std::nullopt;
  for (const auto& element : cached_list) {
    if (!element.is_object() || !is_string_equal(element, "id", entry.id) ||
        !is_string_equal(element, "heroUrl", entry.hero_url)) {
      continue;
    }
    const auto hero = element.find("hero");
    if (hero != element.end() && hero->is_string()) return hero->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> fetch_hero(const ServiceConfig& service, std::string_view hero_url,
                                      std::optional<std::string> cached) {
  // An empty address yields no picture, even when a cached one was passed in.
  if (hero_url.empty()) return std::nullopt;
  if (cached) return cached;
  return image_data_url(service, hero_url);
}

}  // namespace ew
