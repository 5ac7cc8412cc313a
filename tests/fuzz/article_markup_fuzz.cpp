// Whatever the body, accepted blocks hold no markup the page could take for its own: no angle
// brackets or backticks, only known kinds, and pictures only from the download host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/net_url.h"
#include "news/article_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ew::ServiceConfig service{.download_host = "dl.emberwake.test"};
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto blocks = ew::parse_article_markup(service, body);
  if (!blocks) return 0;
  for (const auto& block : *blocks) {
    if (block.text.find_first_of("<>`") != std::string::npos) std::abort();
    if (block.kind == "image") {
      if (!ew::is_download_url(service, block.address)) std::abort();
    } else if (block.kind != "heading" && block.kind != "sub" && block.kind != "item" &&
               block.kind != "para") {
      std::abort();
    }
  }
  return 0;
}
