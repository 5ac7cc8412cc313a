// Whatever the index, at most four entries come out, each with a valid id and addresses on the
// download host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_document.h"
#include "core/json_str.h"
#include "fuzz_support.h"
#include "net/net_url.h"
#include "news/article_markup.h"
#include "news/news_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ew::ServiceConfig service{.download_host = "dl.emberwake.test"};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto index = ew::parse_json_document(bytes);
  if (!index) {
    if (!is_reader_text(index.error())) std::abort();
    return 0;
  }
  // select_news_entries receives whatever value the reader parsed, of any shape.
  const auto entries = ew::select_news_entries(service, *index);
  if (entries.size() > 4) std::abort();
  for (const auto& entry : entries) {
    // An id must be 1 to 64 characters of lower-case letters, digits and '-', not starting with
    // '-', for example "a". The url, and any non-empty hero url, must be on the download host. The
    // title must be non-empty, and neither title nor summary may hold angle brackets.
    if (entry.id.empty() || entry.id.size() > 64 || entry.id.front() == '-' ||
        entry.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos ||
        !ew::is_download_url(service, entry.url) || entry.title.empty() ||
        !ew::no_angle_brackets(entry.title) || !ew::no_angle_brackets(entry.summary) ||
        (!entry.hero_url.empty() && !ew::is_download_url(service, entry.hero_url))) {
      std::abort();
    }
    // Every selected entry must also be writable as a news item without its second argument.
    if (!ew::dump_json_document(ew::news_item_json(entry, std::nullopt))) std::abort();
  }
  return 0;
}
