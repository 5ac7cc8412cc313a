/*
 * Builds one article record from a download-host URL: it fetches the bytes, parses them as one
 * JSON document, refuses a title holding angle brackets, turns the body into markup blocks and
 * embeds each image block's picture as a data URL. The first failing step's text is returned. The
 * record is written to the news cache under the URL's cache name only after every step has
 * succeeded.
 */
#include "news/article.h"

#include <chrono>

#include "core/json_document.h"
#include "core/json_str.h"
#include "net/get_bytes.h"
#include "net/net_error.h"
#include "net/net_url.h"
#include "news/article_markup.h"
#include "news/news_cache.h"
#include "news/picture.h"

namespace ew {
namespace {

// The timeout and byte limit handed to get_bytes for the article's JSON document.
constexpr FetchLimits kArticleLimits{std::chrono::seconds(15), 262144};

// Pictures one after another, in block order; one that is not available is null.
nlohmann::json article_blocks(const ServiceConfig& service, const std::vector<MarkupBlock>& blocks) {
  auto list = nlohmann::json::array();
  for (const auto& block : blocks) {
    nlohmann::json src = nullptr;
    if (block.kind == "image") {
      if (auto picture = image_data_url(service, block.address)) src = std::move(*picture);
    }
    // Every block keeps its kind and text and gains "src", so a paragraph or heading carries a
    // null picture just like a failed image.
    list.push_back({{"kind", block.kind}, {"text", block.text}, {"src", std::move(src)}});
  }
  return list;
}

}  // namespace

Result<nlohmann::json, std::string> fetch_article(const ServiceConfig& service, std::string_view url) {
  if (!is_download_url(service, url)) return fail(std::string("url"));
  auto body = get_bytes(service, url, kArticleLimits);
  if (!body) return fail(net_error_text(body.error()));
  auto document = parse_json_document(*body);
  if (!document) return fail(std::move(document).error());

  const std::string title = json_str(*document, "title");
  if (!no_angle_brackets(title)) return fail(std::string("title"));
  auto blocks = parse_article_markup(service, json_str(*document, "body"));
  if (!blocks) return fail(std::move(blocks).error());

  nlohmann::json article = {
      {"title", title},
      {"date", json_str(*document, "date")},
      {"blocks", article_blocks(service, *blocks)},
  };
  // The cache write comes last, so a fetch, parse or markup fault above leaves the previously
  // cached copy in place.
  write_cached_json(article_cache_name(url), article);
  return article;
}

}  // namespace ew
