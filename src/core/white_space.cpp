/*
 * Trims and detects Unicode White_Space in UTF-8 text by decoding it with utf8_char_at. An invalid
 * byte decodes to U+FFFD, which is not in the set, so it is kept and stops trimming.
 */
#include "core/white_space.h"

#include <cstddef>

#include "core/utf8.h"

namespace ew {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    at += c.length;
    // The end of the last non-white character is remembered, so the text is never decoded
    // backwards. An all-white or empty text gives an empty view.
    if (!is_white_space(c.code)) end = at;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Char c = utf8_char_at(text, at);
    if (!is_white_space(c.code)) break;
    at += c.length;
  }
  return text.substr(at);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_start(trim_white_space_end(text));
}

bool holds_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = utf8_char_at(text, at);
    if (is_white_space(c.code)) return true;
    at += c.length;
  }
  return false;
}

}  // namespace ew
