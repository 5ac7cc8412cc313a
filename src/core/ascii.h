#pragma once

#include <string>
#include <string_view>

namespace ew {

// Lower-cases 'A' to 'Z' only; other bytes, UTF-8 included, pass unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace ew
