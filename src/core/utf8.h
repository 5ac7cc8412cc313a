#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ew {

// One character of UTF-8 text: its code point and length in bytes. A byte that starts no
// well-formed sequence (RFC 3629) reads as one invalid character U+FFFD of length 1.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = true;
};

Utf8Char utf8_char_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace ew
