/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding whole sequences: forwards
 * from the start, then backwards from the end, never crossing the point the first pass reached.
 */
#include "account/trim_space.h"

#include <cstdint>

namespace ew {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Matches bytes of the form 10xxxxxx, which follow a lead byte.
bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

// The code point of the sequence bytes[at, at + length); white space is at most three bytes long.
char32_t decode(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[i])); };
  switch (bytes.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // A four-byte sequence reaches this case and yields 0, which is not white space, so trimming
    // stops there.
    default: return 0;
  }
}

std::size_t sequence_length(char lead) {
  const auto byte = static_cast<std::uint8_t>(lead);
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto length = sequence_length(text[begin]);
    // A sequence cut off by the end of the text ends the trimming.
    if (begin + length > text.size() || !is_white_space(decode(text.substr(begin, length)))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead; if the lead's length disagrees with the
    // bytes found, trimming stops. Example: for "a\xC2\xA0" the lead at 1 gives length 2, decodes
    // to U+00A0 and end becomes 1, leaving "a".
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    const auto sequence = text.substr(start, end - start);
    if (sequence_length(text[start]) != sequence.size() || !is_white_space(decode(sequence))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace ew
