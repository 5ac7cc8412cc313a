/*
 * Serves the news list. news fetches the index for the environment's channel and selects its
 * entries. It fetches their pictures in parallel, reusing any the cached list already holds, and
 * builds the list in entry order. It writes that list to the cache and starts a detached prefetch
 * of every article, then answers without waiting for it. When the index cannot be fetched or
 * parsed, the cached list is answered instead, and only without one the error. news_cached only
 * reads the cache.
 */
#include "news/news_command.h"

#include <chrono>
#include <future>

#include "core/channels.h"
#include "core/json_document.h"
#include "net/get_bytes.h"
#include "net/net_error.h"
#include "news/news_cache.h"
#include "news/news_heroes.h"
#include "news/news_index.h"
#include "news/prefetch.h"

namespace ew {
namespace {

constexpr FetchLimits kIndexLimits{std::chrono::seconds(15), 262144};
constexpr std::string_view kListFile = "index.json";

Result<nlohmann::json, std::string> fetch_index(const ServiceConfig& service) {
  auto body = get_bytes(service, news_index_url(service, env_channel()), kIndexLimits);
  if (!body) return fail(net_error_text(body.error()));
  return parse_json_document(*body);
}

// The stored list when the cache file holds an array; its elements are not checked.
std::optional<nlohmann::json> cached_list() {
  auto cached = read_cached_json(kListFile);
  if (!cached || !cached->is_array()) return std::nullopt;
  return cached;
}

// All pictures at once, each transfer on its own client; waits for every one of them.
std::vector<std::optional<std::string>> fetch_heroes(CommandContext& context,
                                                     const std::vector<NewsEntry>& entries,
                                                     const nlohmann::json& cached) {
  std::vector<std::future<std::optional<std::string>>> pending;
  pending.reserve(entries.size());
  for (const auto& entry : entries) {
    pending.push_back(context.runtime.spawn_blocking(
        [&service = context.service, url = entry.hero_url, found = merge_cached_heroes(cached, entry)] {
          return fetch_hero(service, url, found);
        }));
  }
  std::vector<std::optional<std::string>> heroes;
  heroes.reserve(pending.size());
  // get() waits for each task in entry order, so heroes[i] stays paired with entries[i].
  for (auto& picture : pending) heroes.push_back(picture.get());
  return heroes;
}

}  // namespace

Answer news(CommandContext& context, const nlohmann::json&) {
  auto index = fetch_index(context.service);
  if (!index) {
    if (auto cached = cached_list()) return Answer::resolve(std::move(*cached));
    return Answer::reject(std::move(index).error());
  }

  const auto entries = select_news_entries(context.service, *index);
  // The old list is read before the new one replaces it below, so its pictures can be reused;
  // without a usable cache every picture is downloaded.
  const auto heroes = fetch_heroes(context, entries, cached_list().value_or(nlohmann::json::array()));
  auto list = nlohmann::json::array();
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    list.push_back(news_item_json(entries[i], heroes[i]));
    urls.push_back(entries[i].url);
  }
  // The new list is cached before the prefetch starts.
  write_cached_json(kListFile, list);
  context.runtime.spawn(
      [&service = context.service, urls = std::move(urls)] { prefetch_articles(service, urls); });
  return Answer::resolve(std::move(list));
}

Answer news_cached(CommandContext&, const nlohmann::json&) {
  return Answer::resolve(cached_list().value_or(nlohmann::json::array()));
}

}  // namespace ew
