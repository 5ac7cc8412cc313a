/*
 * Answers the article command with a fresh fetch when it succeeds. Otherwise it serves the cached
 * copy stored under the same URL's cache name, and it rejects with the fetch's error only when no
 * cached copy can be read.
 */
#include "news/article_command.h"

#include "news/article.h"
#include "news/news_cache.h"

namespace ew {

Answer article(CommandContext& context, const nlohmann::json& args) {
  const auto& url = args["url"].get_ref<const std::string&>();
  auto fetched = fetch_article(context.service, url);
  if (fetched) return Answer::resolve(std::move(fetched).value());
  if (auto cached = read_cached_json(article_cache_name(url))) return Answer::resolve(std::move(*cached));
  return Answer::reject(std::move(fetched).error());
}

}  // namespace ew
