#include "core/json_document.h"

#include <regex>

namespace ew {

Result<nlohmann::json, std::string> parse_json_document(std::string_view bytes) {
  // The reader would skip a byte-order mark silently; a JSON text must not start with one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return fail(std::string("byte order mark at line 1 column 1"));
  try {
    return nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::parse_error& error) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing
    // value - invalid literal; last read: 'x'": keep what went wrong and where, not what was read.
    static const std::regex kMessage(R"(at line (\d+), column (\d+): (.*?)(; last read: .*)?$)");
    const std::string text = error.what();
    std::smatch match;
    if (std::regex_search(text, match, kMessage)) {
      return fail(match[3].str() + " at line " + match[1].str() + " column " + match[2].str());
    }
    return fail("invalid JSON at byte " + std::to_string(error.byte));
  }
}

}  // namespace ew
