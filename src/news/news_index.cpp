/*
 * Reads the news index into entries and turns entries back into list records. select_news_entries
 * looks only at a bounded prefix of "articles". It reads each element with its fields defaulted
 * when they are absent or mistyped, and keeps those passing is_valid until enough are kept.
 * news_item_json then adds the picture.
 */
#include "news/news_index.h"

#include <algorithm>
#include <limits>

#include "core/json_str.h"
#include "net/net_url.h"
#include "news/article_markup.h"

namespace ew {
namespace {

constexpr std::size_t kElementsExamined = 12;
constexpr std::size_t kItemsKept = 4;
constexpr std::size_t kMaxIdLength = 64;

bool is_news_id(const std::string& id) {
  // Ids are 1 to 64 characters of lowercase letters, digits and '-' and may not start with '-':
  // "a-1" passes, while "-a" and "A1" do not.
  if (id.empty() || id.size() > kMaxIdLength || id.front() == '-') return false;
  return std::ranges::all_of(
      id, [](char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A JSON integer within the signed 64-bit range; 0 for anything else, fractions and exponents
// included.
std::int64_t read_build(const nlohmann::json& element) {
  if (!element.is_object()) return 0;
  const auto found = element.find("build");
  if (found == element.end()) return 0;
  // An unsigned value above the int64 maximum, such as 2^63, gives 0 rather than wrapping to a
  // negative number.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  return found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

NewsEntry read_entry(const nlohmann::json& element) {
  return {json_str(element, "id"),   read_build(element),          json_str(element, "title"),
          json_str(element, "date"), json_str(element, "summary"), json_str(element, "url"),
          json_str(element, "hero")};
}

bool is_valid(const ServiceConfig& service, const NewsEntry& entry) {
  // The title must be non-empty, while the summary and the picture address may be empty; a
  // non-empty picture address must be on the download host.
  return is_news_id(entry.id) && is_download_url(service, entry.url) && !entry.title.empty() &&
         no_angle_brackets(entry.title) && no_angle_brackets(entry.summary) &&
         (entry.hero_url.empty() || is_download_url(service, entry.hero_url));
}

}  // namespace

std::vector<NewsEntry> select_news_entries(const ServiceConfig& service, const nlohmann::json& index) {
  std::vector<NewsEntry> kept;
  if (!index.is_object()) return kept;
  const auto articles = index.find("articles");
  if (articles == index.end() || !articles->is_array()) return kept;
  // With 30 elements whose first five are invalid, elements 6 to 9 are kept. If only 3 of the
  // first 12 are valid, 3 are returned even when later elements are valid.
  const std::size_t examined = std::min(articles->size(), kElementsExamined);
  for (std::size_t i = 0; i < examined && kept.size() < kItemsKept; ++i) {
    auto entry = read_entry((*articles)[i]);
    if (is_valid(service, entry)) kept.push_back(std::move(entry));
  }
  return kept;
}

nlohmann::json news_item_json(const NewsEntry& entry, const std::optional<std::string>& hero) {
  return {
      {"id", entry.id},
      {"build", entry.build},
      {"title", entry.title},
      {"date", entry.date},
      {"summary", entry.summary},
      {"url", entry.url},
      {"hero", hero ? nlohmann::json(*hero) : nlohmann::json(nullptr)},
      {"heroUrl", entry.hero_url},
  };
}

}  // namespace ew
