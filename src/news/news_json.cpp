#include "news/news_json.h"

namespace ew {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The reader's message without its "[json.exception...] " tag.
std::string describe(const nlohmann::json::parse_error& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

Result<nlohmann::json, std::string> parse_news_json(std::string_view bytes) {
  // The reader would skip the mark silently; a document must not start with one.
  if (bytes.starts_with(kByteOrderMark)) {
    return fail(std::string("parse error at line 1, column 1: byte order mark before the document"));
  }
  try {
    return nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::parse_error& error) {
    return fail(describe(error));
  }
}

}  // namespace ew
