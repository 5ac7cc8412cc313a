#include "news/prefetch.h"

#include "news/article.h"

namespace ew {

void prefetch_articles(const ServiceConfig& service, const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    // Runs detached: nothing may escape to the worker thread.
    try {
      [[maybe_unused]] const auto dropped = fetch_article(service, url);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
    }
  }
}

}  // namespace ew
