/*
 * Decodes one UTF-8 character at a byte offset that must lie inside the text. It rejects overlong
 * forms, surrogates and code points above U+10FFFF by narrowing the allowed range of the second
 * byte. The checker and the repair both step through the text with it, advancing one byte past
 * each invalid start, so each U+FFFD stands for exactly one bad byte.
 */
#include "core/utf8.h"

#include <cstdint>

namespace ew {

Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
  constexpr Utf8Char kInvalid{0xFFFD, 1, false};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
    // Example: E0 80 80 would be an overlong U+0000; requiring A0..BF after E0 rules out
    // everything below U+0800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF start no sequence.
    return kInvalid;
  }
  // The length is checked before any continuation byte is read, so a sequence cut off by the end
  // of the text never reads past it.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return kInvalid;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return kInvalid;
    code = (code << 6U) | (byte(at + i) & 0x3FU);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = utf8_char_at(bytes, at);
    out.append(c.valid ? bytes.substr(at, c.length) : std::string_view("\xEF\xBF\xBD"));
    at += c.length;
  }
  return out;
}

}  // namespace ew
