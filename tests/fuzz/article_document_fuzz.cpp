// The article file as the launcher reads it: the document, its title and its body's markup. Every
// document gives an error text or blocks without markup the page could take for its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_document.h"
#include "core/json_str.h"
#include "fuzz_support.h"
#include "net/net_url.h"
#include "news/article_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ew::ServiceConfig service{.download_host = "dl.emberwake.test"};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = ew::parse_json_document(bytes);
  if (!document) {
    if (!is_reader_text(document.error())) std::abort();
    return 0;
  }
  if (!ew::no_angle_brackets(ew::json_str(*document, "title"))) return 0;
  const auto blocks = ew::parse_article_markup(service, ew::json_str(*document, "body"));
  if (!blocks) return 0;
  for (const auto& block : *blocks) {
    if (block.text.find_first_of("<>`") != std::string::npos) std::abort();
    if (block.kind == "image" && !ew::is_download_url(service, block.address)) std::abort();
  }
  return 0;
}
