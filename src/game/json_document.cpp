/*
 * Parses a JSON document through nlohmann's SAX interface, so that a syntax error comes back as
 * text instead of an exception. The quoted token and the library's bracketed tag are cut out of
 * that text.
 */
#include "game/json_document.h"

namespace ew {
namespace {

void erase_first(std::string& text, const std::string& part) {
  const auto at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
}

// The reader quotes the token it stopped at; a document's text must not reach the error, where
// a caller may look for words in it.
std::string error_without_token(std::string text, const std::string& token) {
  const auto before = text.size();
  erase_first(text, "; last read: '" + token + "'");
  // Falls back to the bare quoted token only when the longer form was not found, so at most one of
  // the two is removed.
  if (text.size() == before) erase_first(text, " '" + token + "'");
  // Drops a leading tag such as "[json.exception.parse_error.101] " so that the text starts with
  // "parse error".
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  explicit DocumentBuilder(nlohmann::json& document) : json_sax_dom_parser(document, false) {}

  // sax_parse is handed a DocumentBuilder pointer, so this member hides the base one and records
  // the error instead of throwing.
  template <class Exception>
  bool parse_error(std::size_t, const std::string& last_token, const Exception& exception) {
    error = error_without_token(exception.what(), last_token);
    return false;
  }

  std::string error;
};

}  // namespace

Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    return fail(std::string("parse error at line 1, column 1: byte order mark before the value"));
  }
  nlohmann::json document;
  DocumentBuilder builder(document);
  const bool parsed =
      nlohmann::json::sax_parse(bytes, &builder, nlohmann::json::input_format_t::json, true, false);
  if (!parsed || !builder.error.empty()) {
    return fail(builder.error.empty() ? std::string("parse error") : std::move(builder.error));
  }
  return document;
}

}  // namespace ew
